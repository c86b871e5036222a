/*
 * Checks reading, saving, copying and reserving MP3 tags against outside tools. lame makes a
 * one-second MP3 with chosen tags, CID3Tag works on it, and a Python script with mutagen prints
 * what the file holds afterwards, so that saved tags are not judged by the code that wrote them.
 * Each test has its own temporary folder. The programs lame, python3 with mutagen, and mid3v2 must
 * be installed.
 */
#include "tags/ID3Tag.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly {
namespace {

using test::RunProgram;
using test::TempDir;

// An MP3 of one second made by lame with the given tag options.
std::filesystem::path MakeMp3(const TempDir& dir, const std::string& name, const std::vector<std::string>& tagOptions) {
  const auto wav = dir.path() / (name + ".wav");
  const auto mp3 = dir.path() / (name + ".mp3");
  test::WriteWav(wav.string(), 44100, 2, test::MakeTone(44100, 2, 44100));
  std::vector<std::string> argv = {"lame", "--quiet", "-b", "64"};
  argv.insert(argv.end(), tagOptions.begin(), tagOptions.end());
  argv.push_back(wav.string());
  argv.push_back(mp3.string());
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value. A
  // failed lame run marks the test and goes on.
  EXPECT_EQ(RunProgram(argv).exitCode, 0);
  return mp3;
}

// The tags as mutagen sees them, frames untranslated: "v1=..." (title, artist,
// comment, genre number), "v2=<minor version>|none", then one line per frame.
std::string Tags(const std::filesystem::path& mp3) {
  // The script looks at the raw last 128 bytes for ID3v1 and at the first three for ID3v2, so
  // either kind is reported without the other. The comment slice ends at 125, before the two bytes
  // where ID3v1.1 keeps a track number. If Python fails, the result is empty or cut short and the
  // comparisons fail.
  return RunProgram({"/usr/bin/python3", "-c",
                     "import sys, mutagen.id3\n"
                     "p = sys.argv[1]\n"
                     "d = open(p, 'rb').read()[-128:]\n"
                     "if d[:3] == b'TAG':\n"
                     "    f = lambda a, b: d[a:b].rstrip(b'\\0 ').decode('latin-1')\n"
                     "    print('v1=%s|%s|%s|%d' % (f(3, 33), f(33, 63), f(97, 125), d[127]))\n"
                     "else:\n"
                     "    print('v1=none')\n"
                     "if open(p, 'rb').read(3) == b'ID3':\n"
                     "    t = mutagen.id3.ID3(p, translate=False)\n"
                     "    print('v2=%d' % t.version[1])\n"
                     "    for k in sorted(t.keys()): print(k + '=' + '/'.join(str(x) for x in t[k].text))\n"
                     "else:\n"
                     "    print('v2=none')\n",
                     mp3.string()})
      .out;
}

TEST(ID3Tag, Id3v1OnlyFileStaysVersionOne) {
  TempDir dir;
  const auto mp3 = MakeMp3(dir, "v1", {"--id3v1-only", "--tt", "Old", "--ta", "Artist", "--tc", "note"});
  CID3Tag tag(mp3);
  ASSERT_TRUE(tag.LoadTag());
  // Loading sets the two write flags from the kinds of tag found, so a plain load and save adds no
  // second kind.
  EXPECT_TRUE(tag.writeId3v1);
  EXPECT_FALSE(tag.writeId3v2);
  EXPECT_EQ(tag.title, "Old");
  EXPECT_EQ(tag.artist, "Artist");
  tag.title = "New";
  ASSERT_TRUE(tag.SaveTag_v2());
  // 255 is the ID3v1 value for no genre; artist and comment survive although only the title was
  // changed.
  EXPECT_EQ(Tags(mp3), "v1=New|Artist|note|255\nv2=none\n");
}

TEST(ID3Tag, ClearingTheVersionTwoFlagStripsItAndKeepsVersionOne) {
  TempDir dir;
  const auto mp3 = MakeMp3(dir, "both", {"--add-id3v2", "--tt", "Both", "--ta", "Artist", "--tg", "Rock"});
  CID3Tag tag(mp3);
  ASSERT_TRUE(tag.LoadTag());
  ASSERT_TRUE(tag.writeId3v1);
  ASSERT_TRUE(tag.writeId3v2);
  // Clearing the flag after loading asks the save to remove the tag, not merely to leave it alone.
  tag.writeId3v2 = false;
  ASSERT_TRUE(tag.SaveTag_v2());
  EXPECT_EQ(Tags(mp3), "v1=Both|Artist||17\nv2=none\n");
}

TEST(ID3Tag, SaveReplacesTextsAndKeepsWhatIsEmpty) {
  TempDir dir;
  const auto mp3 = MakeMp3(dir, "v2", {"--id3v2-only", "--tt", "Old", "--ta", "Old Artist", "--tc", "keep me",
                                       "--tl", "Album", "--ty", "1999"});
  struct Case {
    std::string genre;
    std::string tcon;  // as stored in the ID3v2.3 frame
  };
  // Both rounds save to the same file, so the second also replaces a genre that the first one
  // wrote. "rock " matches ID3v1 number 17 once trimmed and is stored as "(17)"; a name without a
  // number is stored as text.
  for (const Case& c : {Case{"rock ", "(17)"}, Case{"Chinese Opera", "Chinese Opera"}}) {
    SCOPED_TRACE(c.genre);
    CID3Tag tag(mp3);
    // The tag is not loaded here, so the flag is set by hand and the fields left unset stay empty.
    // Those must not erase the old album, year and comment.
    tag.writeId3v2 = true;
    tag.artist = "艺术家";
    tag.title = "Title";
    tag.genre = c.genre;
    tag.trackNumber = 3;
    tag.trackCount = 12;
    tag.encodedBy = "Quaverly";
    ASSERT_TRUE(tag.SaveTag_v2());
    const std::string tags = Tags(mp3);
    EXPECT_NE(tags.find("COMM::eng=keep me\n"), std::string::npos) << tags;  // empty comment: the old one stays
    EXPECT_NE(tags.find("TALB=Album\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TYER=1999\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TPE1=艺术家\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TIT2=Title\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TRCK=3/12\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TENC=Quaverly\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TCON=" + c.tcon + "\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("v2=3\n"), std::string::npos) << tags;
  }
}

TEST(ID3Tag, LoadReadsTheArtistFallbackAndAMissingGenre) {
  TempDir dir;
  const auto mp3 = MakeMp3(dir, "plain", {"--id3v2-only", "--tt", "Song", "--tn", "7/9"});
  // lame wrote no TPE1 frame, so the artist has to come from TPE2 and not from the composer.
  ASSERT_EQ(RunProgram({"mid3v2", "--TPE2", "Band", "--TCOM", "Composer", mp3.string()}).exitCode, 0);
  CID3Tag tag(mp3);
  ASSERT_TRUE(tag.LoadTag());
  EXPECT_EQ(tag.artist, "Band");
  EXPECT_EQ(tag.title, "Song");
  // "7/9" is split, and the part before the slash is the track number.
  EXPECT_EQ(tag.trackNumber, 7);
  EXPECT_EQ(tag.genre, "Unkown");

  CID3Tag notMp3(dir.path() / "missing.mp3");
  const Result failed = notMp3.LoadTag();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.text(), "读取 ID3V2 标签时出现错误");
}

TEST(ID3Tag, CopyTagsCarriesBothKinds) {
  TempDir dir;
  const auto source = MakeMp3(dir, "source", {"--add-id3v2", "--tt", "Copied", "--ta", "Artist", "--tc", "c"});
  const auto target = MakeMp3(dir, "target", {});
  // Copying works on files, without a loaded CID3Tag, which is how frames unknown to the class get
  // across.
  ASSERT_TRUE(CID3Tag::CopyTags(source, target));
  const std::string copied = Tags(target);
  EXPECT_EQ(copied.substr(0, copied.find('\n')), "v1=Copied|Artist|c|255");
  EXPECT_NE(copied.find("TSSE=LAME"), std::string::npos) << copied;  // a frame CID3Tag has no field for
  EXPECT_NE(copied.find("TIT2=Copied\n"), std::string::npos) << copied;

  // A source without tags copies nothing.
  const auto bare = MakeMp3(dir, "bare", {});
  const auto other = MakeMp3(dir, "other", {"--id3v2-only", "--tt", "Mine"});
  // Success with nothing to copy: the target keeps its own title.
  ASSERT_TRUE(CID3Tag::CopyTags(bare, other));
  EXPECT_NE(Tags(other).find("TIT2=Mine\n"), std::string::npos);
}

TEST(ID3Tag, EmptyTagReservation) {
  TempDir dir;
  const auto path = dir.path() / "reserved.mp3";
  auto file = CreateWithEmptyTag(path, 2048);
  ASSERT_TRUE(file);
  // The position is just past the reserved space, so audio written next follows the tag.
  EXPECT_EQ(std::ftell(file->get()), 2048);
  // Closing flushes the file; without it the read below could miss bytes.
  file->reset();
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 2048u);
  // The size excludes the 10-byte header and has 7 bits per byte: 2048 - 10 = 2038 = 15 * 128 +
  // 118, hence 0x0F 0x76. The explicit length keeps the zero bytes in the string.
  EXPECT_EQ(bytes.substr(0, 10), std::string("ID3\x03\x00\x00\x00\x00\x0F\x76", 10));
  EXPECT_EQ(bytes.find_first_not_of('\0', 10), std::string::npos);
  // Never over an existing file.
  EXPECT_FALSE(CreateWithEmptyTag(path, 2048));
  // Ten bytes would hold the header alone, so no tag is made.
  EXPECT_TRUE(EmptyId3v2Tag(10).empty());
}

}  // namespace
}  // namespace quaverly
