/*
 * Writes tags with the mapping code, then reads them back both through it and with outside tools
 * such as mutagen, metaflac and opusinfo, across eight audio formats. A fixture makes one untagged
 * file per format with ffmpeg and hands out copies, so a test can reuse a format without tags left
 * from an earlier step. Further tests assemble ID3 tags and WAV chunks byte by byte to get damaged
 * or mixed input. The WAV and Ogg tests also check what the media list reader shows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TagTestFiles.h"
#include "support/Process.h"
#include "support/ResultAssert.h"
#include "support/TempDir.h"
#include "tags/MediaInfoReader.h"
#include "tags/TagFieldWriter.h"
#include "tags/TagMapping.h"

namespace quaverly {
namespace {
namespace fs = std::filesystem;

// Every format the mapping writes, made untagged by ffmpeg.
constexpr const char* kFormats[] = {"mp3", "wav", "aiff", "flac", "ogg", "opus", "wma", "m4a"};

// ffmpeg picks container and encoder from the file extension; -map_metadata -1 and +bitexact keep
// source metadata and the muxer's version text out. A failure is recorded without stopping the
// test, because an ASSERT cannot be used in a function that returns a value.
std::string MakeUntagged(const fs::path& dir, const std::string& name) {
  const std::string path = dir / name;
  const test::ProcessResult made = test::RunProgram(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-ac", "2", "-map_metadata",
       "-1", "-fflags", "+bitexact", "-y", path});
  EXPECT_EQ(made.exitCode, 0) << name << ": " << made.err;
  return path;
}

// A PNG's signature and some bytes: enough for every container's picture.
CoverArt SmallPng() {
  CoverArt cover{"image/png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}};
  // The product wraps at 256 (i = 37 gives 259, stored as 3), so the data runs through every byte
  // value, zero included, and a cover cut at a zero byte would show. With the signature it is 308
  // bytes, the size looked for in the MP4 output below.
  for (int i = 0; i < 300; ++i) cover.data.push_back(static_cast<uint8_t>(i * 7));
  return cover;
}

// The ids differ from one another so that two swapped fields fail the comparison; track and disc
// carry totals since some formats store number and total apart.
TagRecord EveryField() {
  TagRecord r;
  r.title = "Title ü 标题";
  r.artist = "Artist";
  r.album = "Album";
  r.albumArtist = "Album Artist";
  r.track = "3/12";
  r.disc = "1/2";
  r.date = "1999";
  r.genre = "Folk";
  r.comment = "A remark";
  r.composer = "Composer";
  r.cover = SmallPng();
  r.musicBrainzAlbumId = "a1000000-0000-4000-8000-000000000001";
  r.musicBrainzReleaseGroupId = "a2000000-0000-4000-8000-000000000002";
  r.musicBrainzArtistId = "a3000000-0000-4000-8000-000000000003";
  r.musicBrainzDiscId = "49HHV7Eb8UKF3aQiNmu1GR8vKTY-";
  r.musicBrainzReleaseTrackId = "a5000000-0000-4000-8000-000000000005";
  r.musicBrainzRecordingId = "a6000000-0000-4000-8000-000000000006";
  return r;
}

class TagMappingTest : public ::testing::Test {
 protected:
  // A fresh untagged file of `format` named `name`: a copy of one made once.
  std::string Untagged(const std::string& format, const std::string& name) {
    std::string& made = made_[format];
    if (made.empty()) made = MakeUntagged(dir_.path(), "untagged." + format);
    const std::string path = dir_ / (name + "." + format);
    // Overwriting matters when a test asks for the same name again: it gets an untagged file, not
    // the one it wrote to earlier.
    fs::copy_file(made, path, fs::copy_options::overwrite_existing);
    return path;
  }

  test::TempDir dir_;
  std::map<std::string, std::string> made_;
};

TEST_F(TagMappingTest, EveryFieldTravelsBetweenEveryPairOfFormats) {
  const TagRecord all = EveryField();
  for (const char* from : kFormats) {
    const std::string source = Untagged(from, "source");
    ASSERT_TRUE(test::Succeeded(WriteTagRecord(source, all))) << from;
    // The source is checked by itself first, so a field lost by the writer is not mistaken for one
    // lost in carrying.
    const ResultOf<TagRecord> own = ReadTagRecord(source);
    ASSERT_TRUE(own.ok()) << from;
    EXPECT_EQ(*own, all) << from;
    for (const char* to : kFormats) {
      const std::string target = Untagged(to, std::string("from-") + from);
      ASSERT_TRUE(test::Succeeded(CarryTags(source, target))) << from << " -> " << to;
      const ResultOf<TagRecord> carried = ReadTagRecord(target);
      ASSERT_TRUE(carried.ok()) << from << " -> " << to;
      EXPECT_EQ(*carried, all) << from << " -> " << to;
    }
  }
}

TEST_F(TagMappingTest, WritingARecordLeavesTheFieldsItDoesNotHold) {
  for (const char* format : kFormats) {
    const std::string path = Untagged(format, "edit");
    ASSERT_TRUE(test::Succeeded(WriteTagRecord(path, EveryField()))) << format;
    TagRecord titleOnly;
    titleOnly.title = "New title";
    ASSERT_TRUE(test::Succeeded(WriteTagRecord(path, titleOnly))) << format;
    TagRecord expected = EveryField();
    expected.title = "New title";
    EXPECT_EQ(*ReadTagRecord(path), expected) << format;
    // An empty text and a cover without bytes clear.
    TagRecord clear;
    clear.composer = "";
    clear.cover = CoverArt{};
    ASSERT_TRUE(test::Succeeded(WriteTagRecord(path, clear))) << format;
    // A cleared field reads back as absent, not as an empty text. The title stays at its new value
    // from the step before.
    expected.composer.reset();
    expected.cover.reset();
    EXPECT_EQ(*ReadTagRecord(path), expected) << format;
  }
}

// What other programs read from our files: mutagen for every format, the
// reference tools for the Xiph ones, the cover's bytes unchanged.
TEST_F(TagMappingTest, IndependentReadersFindEveryField) {
  const TagRecord all = EveryField();
  for (const char* format : kFormats) {
    // These files stay in the folder after the loop, where the tool checks below open them by the
    // name out and their extension.
    const std::string path = Untagged(format, "out");
    ASSERT_TRUE(test::Succeeded(WriteTagRecord(path, all))) << format;
    const std::string seen = test::RunProgram({"mutagen-inspect", path}).out;
    // Each text, or the form mutagen shows for MP4 number pairs and covers.
    const std::vector<std::vector<std::string>> texts = {
        {"Title ü 标题"}, {"Artist"},  {"Album Artist"}, {"3/12", "(3, 12)", "TRACKTOTAL=12"}, {"1/2", "(1, 2)", "DISCTOTAL=2"}, {"1999"},
        {"Folk"},        {"A remark"}, {"Composer"}, {*all.musicBrainzAlbumId}, {*all.musicBrainzReleaseGroupId},
        {*all.musicBrainzArtistId}, {*all.musicBrainzDiscId}, {*all.musicBrainzReleaseTrackId},
        {*all.musicBrainzRecordingId}};
    // One of the listed forms is enough. Track 3/12, for example, appears as a text in ID3, as (3,
    // 12) in MP4 and with a separate TRACKTOTAL in Xiph comments.
    for (const auto& forms : texts)
      EXPECT_TRUE(std::any_of(forms.begin(), forms.end(), [&](const std::string& t) { return seen.find(t) != std::string::npos; }))
          << format << " lacks " << forms.front() << "\n" << seen;
    // mutagen shows no FLAC PICTURE block: metaflac looks at it below.
    if (std::string(format) != "flac") {
      EXPECT_TRUE(seen.find("image/png") != std::string::npos || seen.find("covr=[308 bytes") != std::string::npos ||
                  seen.find("METADATA_BLOCK_PICTURE=") != std::string::npos ||
                  seen.find("WM/Picture=[binary") != std::string::npos)
          << format << " lacks the cover\n" << seen;
    }
  }
  const std::string flac = dir_ / "out.flac";
  const std::string picture = dir_ / "picture.bin";
  ASSERT_EQ(test::RunProgram({"metaflac", "--export-picture-to=" + picture, flac}).exitCode, 0);
  const std::string exported = test::ReadTextFile(picture);
  EXPECT_EQ(std::vector<uint8_t>(exported.begin(), exported.end()), all.cover->data);
  const std::string comments = test::RunProgram({"vorbiscomment", "-l", dir_ / "out.ogg"}).out;
  // The newline is part of the search, so the value must be exactly 3; 3/12 in one comment would
  // fail.
  EXPECT_NE(comments.find("TRACKNUMBER=3\n"), std::string::npos) << comments;
  EXPECT_NE(comments.find("TRACKTOTAL=12\n"), std::string::npos) << comments;
  EXPECT_NE(comments.find("DISCNUMBER=1\n"), std::string::npos) << comments;
  EXPECT_NE(comments.find("DISCTOTAL=2\n"), std::string::npos) << comments;
  EXPECT_NE(comments.find("METADATA_BLOCK_PICTURE="), std::string::npos) << comments;
  const std::string opus = test::RunProgram({"opusinfo", dir_ / "out.opus"}).out;
  EXPECT_NE(opus.find("ALBUMARTIST=Album Artist"), std::string::npos) << opus;
  // The names other taggers use for the MusicBrainz ids.
  const std::string mp3 = test::RunProgram({"mutagen-inspect", dir_ / "out.mp3"}).out;
  EXPECT_NE(mp3.find("TXXX=MusicBrainz Album Id=" + *all.musicBrainzAlbumId), std::string::npos) << mp3;
  EXPECT_NE(mp3.find("UFID=http://musicbrainz.org="), std::string::npos) << mp3;
  // In Vorbis comments MUSICBRAINZ_TRACKID holds the recording id, not the release track id.
  EXPECT_NE(comments.find("MUSICBRAINZ_TRACKID=" + *all.musicBrainzRecordingId), std::string::npos) << comments;
  const std::string wma = test::RunProgram({"mutagen-inspect", dir_ / "out.wma"}).out;
  EXPECT_NE(wma.find("MusicBrainz/Release Track Id=" + *all.musicBrainzReleaseTrackId), std::string::npos) << wma;
}

// ---------------------------------------------------------------- ID3 mends

// An ID3v2 tag made byte by byte: frames of (id, payload), Latin-1 texts.
struct RawFrame {
  std::string id;
  std::string payload;
};

// Four bytes, highest first. Synchsafe sizes use seven bits a byte: 300 becomes 00 00 02 2C, since
// 2 * 128 + 44 = 300, against 00 00 01 2C with eight bits.
std::string SizeBytes(std::size_t n, bool synchSafe) {
  std::string out(4, '\0');
  for (int i = 3; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = static_cast<char>(synchSafe ? n & 0x7F : n & 0xFF);
    n >>= synchSafe ? 7 : 8;
  }
  return out;
}

// Version 2.4 stores frame sizes synchsafe and 2.3 as plain numbers, while the size in the tag
// header is synchsafe in both. That size leaves out the ten header bytes. The zero pairs are the
// frame flags and the tag's revision and flags.
std::string Id3v2(int version, const std::vector<RawFrame>& frames) {
  std::string body;
  for (const RawFrame& f : frames) body += f.id + SizeBytes(f.payload.size(), version == 4) + std::string(2, '\0') + f.payload;
  return std::string("ID3") + static_cast<char>(version) + std::string(2, '\0') + SizeBytes(body.size(), true) + body;
}

// The leading zero byte is the encoding mark for Latin-1, so the payload is one byte longer than
// the text.
RawFrame Text(const std::string& id, const std::string& text) { return {id, std::string(1, '\0') + text}; }

// An ID3v1 tag has to be 128 bytes: 3 + 30 + 30 + 30 + 4 + 30 + 1. The resize pads short texts and
// cuts long ones, and the genre byte FF means none.
std::string Id3v1(const std::string& title, const std::string& album) {
  const auto field = [](std::string s, std::size_t n) {
    s.resize(n, '\0');
    return s;
  };
  return "TAG" + field(title, 30) + field("", 30) + field(album, 30) + field("", 4) + field("", 30) + "\xFF";
}

class Id3MendTest : public TagMappingTest {
 protected:
  // An MP3 whose file starts with `prefix` and ends with `suffix`.
  std::string Mp3With(const std::string& name, const std::string& prefix, const std::string& suffix = {}) {
    const std::string plain = Untagged("mp3", "plain-" + name);
    const std::string path = dir_ / name;
    // The suffix goes last because readers look for ID3v1 in the final 128 bytes of a file.
    test::WriteTextFile(path, prefix + test::ReadTextFile(plain) + suffix);
    return path;
  }
};

TEST_F(Id3MendTest, ABadFrameDoesNotLoseTheTag) {
  // A frame of size 0 first: TagLib gives up on the tag there.
  const std::string mp3 = Mp3With("bad.mp3", Id3v2(4, {{"TENC", ""}, Text("TIT2", "Kept title"), Text("TPE1", "Kept artist"),
                                                          Text("TRCK", "4"), Text("TCON", "12")}));
  const ResultOf<TagRecord> read = ReadTagRecord(mp3);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->title, "Kept title");
  EXPECT_EQ(read->artist, "Kept artist");
  EXPECT_EQ(read->track, "4");
  // A genre given as a number is turned into its name: 12 is Other in the ID3v1 list.
  EXPECT_EQ(read->genre, "Other");
  // Writing one field keeps the frames read past the bad one.
  TagRecord album;
  album.album = "New album";
  // A write that started from TagLib's cut-off view of the tag would drop the title and artist
  // here.
  ASSERT_TRUE(test::Succeeded(WriteTagRecord(mp3, album)));
  const std::string seen = test::RunProgram({"mutagen-inspect", mp3}).out;
  for (const char* text : {"TIT2=Kept title", "TPE1=Kept artist", "TALB=New album"})
    EXPECT_NE(seen.find(text), std::string::npos) << text << "\n" << seen;
}

TEST_F(Id3MendTest, YearFramesAreReadAndReplacedTogether) {
  const struct {
    const char* name;
    std::string tag;
    // The date expected before the edit, none when nothing usable is found. TDAT holds day then
    // month, so 2004 with 0105 gives 2004-05-01.
    std::optional<std::string> year;
  } cases[] = {
      {"tyer-in-v24.mp3", Id3v2(4, {Text("TIT2", "T"), Text("TYER", "2004")}), "2004"},
      {"tyer-tdat-v23.mp3", Id3v2(3, {Text("TIT2", "T"), Text("TYER", "2004"), Text("TDAT", "0105")}), "2004-05-01"},
      // The bytes FE FF are no year.
      {"bad-tyer.mp3", Id3v2(3, {Text("TIT2", "T"), {"TYER", "\xFE\xFF"}}), std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string mp3 = Mp3With(c.name, c.tag);
    EXPECT_EQ(ReadTagRecord(mp3)->date, c.year) << c.name;
    TagFieldEdits year;
    year.year = "1999";
    ASSERT_TRUE(test::Succeeded(WriteTagFields(mp3, year))) << c.name;
    const std::string seen = test::RunProgram({"mutagen-inspect", mp3}).out;
    EXPECT_NE(seen.find("TDRC=1999\n"), std::string::npos) << c.name << "\n" << seen;
    EXPECT_EQ(seen.find("2004"), std::string::npos) << c.name << "\n" << seen;
    // A TDAT left behind could bring the old day and month back; the date must be the bare year.
    EXPECT_EQ(ReadTagRecord(mp3)->date, "1999") << c.name;
  }
}

TEST_F(Id3MendTest, Id3v1FillsWhatTheVersionTwoTagLacks) {
  const std::string mp3 = Mp3With("both.mp3", Id3v2(4, {Text("TIT2", "Version two")}), Id3v1("Version one", "Old album"));
  const ResultOf<TagRecord> read = ReadTagRecord(mp3);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->title, "Version two");
  EXPECT_EQ(read->album, "Old album");
}

// ---------------------------------------------------------------- WAV chunks

// A WAV file with extra chunks after the data, the RIFF size made to match.
std::string WavWithChunks(const fs::path& dir, const std::string& name, const std::string& chunks) {
  const std::string path = dir / name;
  test::MakeToneWav(path, 0.2);
  std::string bytes = test::ReadTextFile(path) + chunks;
  // The RIFF size counts everything after its own field, so it is eight bytes less than the file.
  // It goes in lowest byte first: 992 is written as E0 03 00 00.
  const std::size_t riff = bytes.size() - 8;
  for (int i = 0; i < 4; ++i) bytes[4 + static_cast<std::size_t>(i)] = static_cast<char>(riff >> (8 * i));
  test::WriteTextFile(path, bytes);
  return path;
}

std::string Chunk(const std::string& id, std::string data) {
  std::string size(4, '\0');
  // The size is taken before padding: five bytes of data are recorded as 5 and then padded to 6,
  // as RIFF keeps chunks on even offsets.
  for (int i = 0; i < 4; ++i) size[static_cast<std::size_t>(i)] = static_cast<char>(data.size() >> (8 * i));
  if (data.size() % 2) data += '\0';
  return id + size + data;
}

TEST_F(TagMappingTest, WavTagsAreReadFromTheId3ChunkAndListInfo) {
  const std::string info = Chunk("LIST", "INFO" + Chunk("INAM", std::string("Info title") + '\0') +
                                             Chunk("IART", std::string("Info artist") + '\0') +
                                             Chunk("ICRD", std::string("2001") + '\0'));
  // The title is in both places to show which wins; the album is only here, and artist and date
  // only in LIST INFO.
  const std::string id3 = Chunk("id3 ", Id3v2(3, {Text("TIT2", "Id3 title"), Text("TALB", "Id3 album")}));
  const std::string wav = WavWithChunks(dir_.path(), "tagged.wav", info + id3);
  const ResultOf<TagRecord> read = ReadTagRecord(wav);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->title, "Id3 title");  // the id3 chunk first
  EXPECT_EQ(read->album, "Id3 album");
  EXPECT_EQ(read->artist, "Info artist");
  EXPECT_EQ(read->date, "2001");

  MediaFileInfo listed;
  MediaInfoReader(test::ProgramDir()).Read(wav, listed);
  EXPECT_STREQ(listed.title, "Id3 title");
  EXPECT_STREQ(listed.author, "Info artist");
  EXPECT_EQ(listed.sampleRate, 44100);
}

// ---------------------------------------------------------------- Ogg

TEST_F(TagMappingTest, OggTrackYearAndGenreAreListed) {
  const std::string ogg = dir_ / "enc.ogg";
  ASSERT_TRUE(test::MakeOggencOgg(ogg, 0.5, {"T", "A", "L", "2003", "2", "Folk", ""}));
  // The same file named .oga is listed as Ogg too.
  const std::string oga = dir_ / "enc.oga";
  fs::copy_file(ogg, oga);
  const MediaInfoReader reader(test::ProgramDir());
  for (const std::string& path : {ogg, oga}) {
    MediaFileInfo info;
    reader.Read(path, info);
    EXPECT_STREQ(info.type, "ogg") << path;
    EXPECT_STREQ(info.track, "2") << path;
    EXPECT_STREQ(info.year, "2003") << path;
    EXPECT_STREQ(info.genre, "Folk") << path;
    EXPECT_EQ(info.sampleRate, 44100) << path;
    // Half a second is listed as one second, not as zero.
    EXPECT_STREQ(info.duration, "00:00:01") << path;
  }
}

}  // namespace
}  // namespace quaverly
