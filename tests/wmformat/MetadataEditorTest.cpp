/*
 * Tests the metadata editor on WMA, MP3 and Ogg files through one set of attribute names. Most
 * tests set attributes, flush, and open the file again with a new editor, so that values come from
 * the disk and not from the first editor's memory. Where the stored form matters, TagLib looks at
 * the file directly. The remaining tests cover legacy text encodings, long values and files that
 * cannot be opened.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include <taglib/asffile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "WmTestSupport.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"
#include "wmformat/LegacyText.h"
#include "wmformat/MetadataEditor.h"

namespace quaverly {
namespace {

using wm::WmMetadataEditor;

// Asks twice: the call without a buffer yields the length, the second fills a buffer of exactly
// that size. A failure of the first call, for whatever reason, becomes nullopt, so tests that care
// about the error code call the editor directly.
std::optional<std::string> GetText(WmMetadataEditor& e, const std::string& name) {
  uint16_t stream = wm::kAnyStream;
  wm::WmAttrType type{};
  uint32_t length = 0;
  if (e.GetAttributeByName(&stream, name, &type, nullptr, &length) != wm::S_OK) return std::nullopt;
  std::vector<uint8_t> value(length);
  EXPECT_EQ(e.GetAttributeByName(&stream, name, &type, value.data(), &length), wm::S_OK);
  return wm::WmAttribute{type, value}.Text();
}

// Lets WmAttribute build the bytes, so that the length passed on matches the form the editor
// expects for strings.
wm::HRESULT SetText(WmMetadataEditor& e, const std::string& name, const std::string& text) {
  const wm::WmAttribute a = wm::WmAttribute::String(text);
  return e.SetAttribute(wm::kAnyStream, name, wm::kAttrString, a.bytes.data(), static_cast<uint32_t>(a.bytes.size()));
}

// A short file of each kind, without tags.
std::string MakeAudio(const test::TempDir& dir, const std::string& kind) {
  // The file name depends on the kind alone, so a second call for the same directory and kind
  // replaces the first file. MP3 and Ogg need the lame and oggenc programs; an unknown kind leaves
  // made false and fails the test.
  const std::string wav = dir / "src.wav", path = dir / ("a." + kind);
  test::WriteWav(wav, 44100, 2, test::MakeTone(44100, 2, 44100));
  bool made = false;
  if (kind == "wma") made = test::EncodeWma(path, test::MakeTone(44100, 2, 44100), 44100, 2);
  if (kind == "mp3") made = test::RunProgram({"lame", "--quiet", wav, path}).exitCode == 0;
  if (kind == "ogg") made = test::RunProgram({"oggenc", "--quiet", "-o", path, wav}).exitCode == 0;
  EXPECT_TRUE(made) << kind;
  return path;
}

// Non-ASCII texts show whether each format's encoding survives; the year and track number are
// passed as text too.
const std::pair<const char*, const char*> kTags[] = {
    {"Title", "标题 Ü"},    {"Author", "歌手"},   {"Description", "说明"}, {"WM/AlbumTitle", "专辑"},
    {"WM/Year", "1999"},    {"WM/Genre", "Pop"},  {"WM/TrackNumber", "7"},
};

TEST(MetadataEditor, WritesAndReadsTheAttributesOnEveryKind) {
  for (const char* kind : {"wma", "mp3", "ogg"}) {
    test::TempDir dir;
    const std::string path = MakeAudio(dir, kind);
    {
      // The inner scope destroys the writing editor before the file is opened again.
      WmMetadataEditor e;
      ASSERT_EQ(e.Open(path), wm::S_OK) << kind;
      for (const auto& [name, text] : kTags) EXPECT_EQ(SetText(e, name, text), wm::S_OK) << kind << name;
      ASSERT_EQ(e.Flush(), wm::S_OK) << kind;
    }
    WmMetadataEditor e;
    ASSERT_EQ(e.Open(path), wm::S_OK) << kind;
    for (const auto& [name, text] : kTags) EXPECT_EQ(GetText(e, name), text) << kind << " " << name;
    // Only WM/TrackNumber was written; the other name must give the same number.
    EXPECT_EQ(GetText(e, "WM/Track"), "7") << kind;

    uint16_t stream = wm::kAnyStream;
    wm::WmAttrType type{};
    uint64_t duration = 0;
    // The length goes in as the buffer's size and comes back as the value's size, so it is set
    // again before each query.
    uint32_t length = sizeof duration;
    ASSERT_EQ(e.GetAttributeByName(&stream, "Duration", &type, reinterpret_cast<uint8_t*>(&duration), &length), wm::S_OK);
    EXPECT_EQ(type, wm::kAttrQword);
    // Durations count units of 100 ns, so one second is 10,000,000. The tolerance of a tenth of a
    // second leaves room for encoder padding.
    EXPECT_NEAR(static_cast<double>(duration), 10'000'000.0, 1'000'000.0) << kind;
    uint32_t bitrate = 0;
    length = sizeof bitrate;
    ASSERT_EQ(e.GetAttributeByName(&stream, "Bitrate", &type, reinterpret_cast<uint8_t*>(&bitrate), &length), wm::S_OK);
    EXPECT_EQ(type, wm::kAttrDword);
    EXPECT_GT(bitrate, 32000u) << kind;
    // Duration describes the audio and cannot be set as a tag.
    EXPECT_TRUE(wm::Failed(SetText(e, "Duration", "1"))) << kind;
    EXPECT_EQ(GetText(e, "WM/NoSuchThing"), std::nullopt);
    EXPECT_EQ(e.GetAttributeByName(&stream, "WM/NoSuchThing", &type, nullptr, &length), wm::ASF_E_NOTFOUND);
  }
}

TEST(MetadataEditor, TrackIsOneNumberUnderBothNames) {
  test::TempDir dir;
  const std::string path = MakeAudio(dir, "wma");
  {
    WmMetadataEditor e;
    ASSERT_EQ(e.Open(path), wm::S_OK);
    // Written under the legacy name this time, but still with the 1-based number that users see.
    ASSERT_EQ(SetText(e, "WM/Track", "5"), wm::S_OK);
    ASSERT_EQ(e.Flush(), wm::S_OK);
  }
  {
    WmMetadataEditor e;
    ASSERT_EQ(e.Open(path), wm::S_OK);
    EXPECT_EQ(GetText(e, "WM/Track"), "5");
    EXPECT_EQ(GetText(e, "WM/TrackNumber"), "5");
  }
  {
    // Stored the Windows way: WM/TrackNumber 1-based, WM/Track 0-based.
    TagLib::ASF::File f(path.c_str());
    ASSERT_TRUE(f.tag()->contains("WM/Track"));
    // Track 5 is stored as 4 under the 0-based name. Without this conversion, other readers of the
    // file would be off by one.
    EXPECT_EQ(f.tag()->attribute("WM/Track").front().toUInt(), 4u);
    EXPECT_EQ(f.tag()->attribute("WM/TrackNumber").front().toString(), "5");
    // A file with only the legacy 0-based attribute.
    f.tag()->removeItem("WM/TrackNumber");
    // With WM/TrackNumber gone, the stored 2 is the only source and must read as 3 under both
    // names.
    f.tag()->setAttribute("WM/Track", TagLib::ASF::Attribute(2u));
    ASSERT_TRUE(f.save());
  }
  WmMetadataEditor e;
  ASSERT_EQ(e.Open(path), wm::S_OK);
  EXPECT_EQ(GetText(e, "WM/Track"), "3");
  EXPECT_EQ(GetText(e, "WM/TrackNumber"), "3");
}

// Checks names and values in a file that the editor did not write itself.
TEST(MetadataEditor, ReadsAnFfmpegMadeWma) {
  test::TempDir dir;
  const std::string path = dir / "f.wma";
  ASSERT_TRUE(test::MakeFfmpegWma(path, 1.0, 44100, 2));
  WmMetadataEditor e;
  ASSERT_EQ(e.Open(path), wm::S_OK);
  const std::pair<const char*, const char*> expected[] = {
      {"Title", "Song"},       {"Author", "Singer"}, {"WM/AlbumTitle", "Record"}, {"WM/Genre", "Rock"},
      {"WM/Track", "3"},       {"Description", "Remark"},
  };
  for (const auto& [name, text] : expected) EXPECT_EQ(GetText(e, name), text) << name;
}

// 128-byte ID3v1 tag with `title` as raw bytes.
std::string Id3v1(const std::string& title) {
  // The title field starts right after the 3-byte mark. Padding with zeros to 128 bytes leaves the
  // other fields empty: an 8-byte title is followed by 117 zeros, the last of which then becomes
  // the genre byte.
  std::string tag = "TAG" + title;
  tag.resize(128, '\0');
  tag[127] = static_cast<char>(255);  // no genre
  return tag;
}

TEST(MetadataEditor, LegacyGbkTextReadsUnderTheChineseDefault) {
  EXPECT_EQ(wm::DefaultLegacyCodePage("zh_CN.UTF-8"), "GB18030");
  EXPECT_EQ(wm::DefaultLegacyCodePage("zh_TW"), "GB18030");
  EXPECT_EQ(wm::DefaultLegacyCodePage("en_US.UTF-8"), "ISO-8859-1");
  EXPECT_EQ(wm::DefaultLegacyCodePage("C.UTF-8"), "ISO-8859-1");

  test::TempDir dir;
  const std::string path = MakeAudio(dir, "mp3");
  {
    // Opened for appending, because an ID3v1 tag is found in the last 128 bytes of a file.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << Id3v1("\xD6\xD0\xCE\xC4\xB1\xEA\xCC\xE2");  // "中文标题" in GBK
  }
  // Held in an optional so that the code page can be reset before the end of the test.
  std::optional<wm::LegacyCodePageScope> chinese(std::in_place, wm::DefaultLegacyCodePage("zh_CN.UTF-8"));
  {
    WmMetadataEditor e;
    ASSERT_EQ(e.Open(path), wm::S_OK);
    EXPECT_EQ(GetText(e, "Title"), "中文标题");
    // Changing one attribute forces a save, which shows how a file with only legacy tags is
    // rewritten.
    ASSERT_EQ(SetText(e, "Author", "歌手"), wm::S_OK);
    ASSERT_EQ(e.Flush(), wm::S_OK);
  }
  {
    // Written as ID3v2.3 with Unicode text; the ID3v1 copy stays.
    TagLib::MPEG::File f(path.c_str());
    ASSERT_TRUE(f.hasID3v2Tag());
    EXPECT_TRUE(f.hasID3v1Tag());
    EXPECT_EQ(f.ID3v2Tag()->header()->majorVersion(), 3u);
    const auto* tpe1 = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(f.ID3v2Tag()->frameListMap()["TPE1"].front());
    ASSERT_NE(tpe1, nullptr);
    EXPECT_EQ(tpe1->textEncoding(), TagLib::String::UTF16);
  }
  WmMetadataEditor e;
  ASSERT_EQ(e.Open(path), wm::S_OK);
  EXPECT_EQ(GetText(e, "Author"), "歌手");
  chinese.reset();

  // A file without ID3v1 does not get one.
  const std::string plain = MakeAudio(dir, "mp3");
  {
    WmMetadataEditor e2;
    ASSERT_EQ(e2.Open(plain), wm::S_OK);
    ASSERT_EQ(SetText(e2, "Title", "x"), wm::S_OK);
    ASSERT_EQ(e2.Flush(), wm::S_OK);
  }
  // This file was made anew under the same name, so the ID3v1 tag appended earlier is gone, and
  // any found now would come from the flush.
  TagLib::MPEG::File f(plain.c_str());
  EXPECT_FALSE(f.hasID3v1Tag());
}

// Uses a length above 65,535 so that a size cut to 16 bits anywhere on the way shows up as a wrong
// length or a shortened text.
TEST(MetadataEditor, LongAttributesAreReadWholeOrRefused) {
  const std::string longText(70'000, 'x');
  const std::pair<const char*, const char*> cases[] = {{"wma", "WM/Lyrics"}, {"mp3", "Description"}, {"ogg", "Title"}};
  for (const auto& [kind, name] : cases) {
    test::TempDir dir;
    const std::string path = MakeAudio(dir, kind);
    {
      WmMetadataEditor e;
      ASSERT_EQ(e.Open(path), wm::S_OK);
      ASSERT_EQ(SetText(e, name, longText), wm::S_OK) << kind;
      ASSERT_EQ(e.Flush(), wm::S_OK) << kind;
    }
    WmMetadataEditor e;
    ASSERT_EQ(e.Open(path), wm::S_OK);
    uint16_t stream = 0;
    wm::WmAttrType type{};
    uint32_t length = 0;
    ASSERT_EQ(e.GetAttributeByName(&stream, name, &type, nullptr, &length), wm::S_OK) << kind;
    // 70,000 characters and the terminating zero.
    EXPECT_EQ(length, 70'001u) << kind;
    // A buffer of the length's low 16 bits is refused and left untouched.
    std::vector<uint8_t> shortBuffer((length & 0xFFFF) + 16, 0xEE);
    // 70,001 cut to 16 bits is 4,465. The buffer has 16 bytes more than announced, so that a small
    // overrun is seen as a changed 0xEE. The refusal must also report the full length, so that the
    // caller can retry.
    uint32_t shortLength = length & 0xFFFF;
    EXPECT_EQ(e.GetAttributeByName(&stream, name, &type, shortBuffer.data(), &shortLength), wm::ASF_E_BUFFERTOOSMALL);
    EXPECT_EQ(shortLength, 70'001u);
    EXPECT_EQ(std::count(shortBuffer.begin(), shortBuffer.end(), 0xEE), static_cast<long>(shortBuffer.size()));
    EXPECT_EQ(GetText(e, name), longText) << kind;
  }

  // The title field of a WMA file has a 16-bit length: too long is refused.
  test::TempDir dir;
  WmMetadataEditor e;
  ASSERT_EQ(e.Open(MakeAudio(dir, "wma")), wm::S_OK);
  // The refusal comes when the attribute is set, not later at the flush.
  EXPECT_EQ(SetText(e, "Title", longText), wm::E_INVALIDARG);
}

TEST(MetadataEditor, OpenFailsForMissingAndUnknownFiles) {
  test::TempDir dir;
  test::WriteTextFile(dir / "a.txt", "text");
  test::WriteTextFile(dir / "b.wma", "not asf");
  // One missing file, one of an unknown kind, and one whose extension fits but whose content does
  // not. After a failed open there is nothing to save, so Flush is refused as well.
  for (const std::string& path : {dir / "missing.mp3", dir / "a.txt", dir / "b.wma"}) {
    WmMetadataEditor e;
    EXPECT_EQ(e.Open(path), wm::NS_E_FILE_OPEN_FAILED) << path;
    EXPECT_EQ(e.Flush(), wm::NS_E_INVALID_REQUEST);
  }
}

}  // namespace
}  // namespace quaverly
