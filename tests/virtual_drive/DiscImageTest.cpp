/*
 * Checks that DiscImage::Open turns a cue sheet and its data files into the right layout, sectors
 * and text, and refuses a faulty sheet with its path, line and reason. Each test writes its files
 * into its own TempDir before it calls Open, which checks the sheet against the files it names.
 * Two tables hold the sheets that must load and those that must fail, so a new case is one more
 * entry. Positions are sector counts, with 75 sectors to a second of sheet time.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"
#include "virtual_drive/VirtualDrive.h"

namespace quaverly::vdrive {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// A file of `sectors` raw sectors, every byte of sector i equal to `fill` + i.
void WriteBin(const fs::path& path, int sectors, uint8_t fill) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < sectors; ++i) {
    // Each sector is filled with one value, so a single byte tells which sector was read. The cast
    // keeps the low eight bits, so with fill 0 sector 256 would hold 0 again.
    const std::string sector(kRawSectorBytes, static_cast<char>(fill + i));
    out << sector;
  }
}

// One sheet and the layout it must give. Positions count from the first sector of the disc,
// silence included, not from the start of a file.
struct LayoutCase {
  const char* name;
  const char* sheet;
  std::vector<int> fileSectors;  // a.bin, b.bin, ...
  std::vector<int32_t> starts;
  std::vector<int32_t> pregaps;
  int32_t leadOut;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class DiscLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DiscLayoutTest, PlacesTracksAsTheSheetSays) {
  const LayoutCase& c = GetParam();
  TempDir dir;
  // File i is named by its letter, so {100, 20} gives a.bin with 100 sectors and b.bin with 20.
  // The expected lead-out depends on these lengths.
  for (std::size_t i = 0; i < c.fileSectors.size(); ++i)
    WriteBin(dir.path() / (std::string(1, static_cast<char>('a' + i)) + ".bin"), c.fileSectors[i], 0);
  test::WriteTextFile(dir.path() / "disc.cue", c.sheet);
  auto image = DiscImage::Open(dir.path() / "disc.cue");
  ASSERT_TRUE(image) << image.text();
  std::vector<int32_t> starts, pregaps;
  for (const ImageTrack& t : (*image)->tracks()) {
    starts.push_back(t.start);
    pregaps.push_back(t.pregap);
  }
  EXPECT_EQ(starts, c.starts);
  EXPECT_EQ(pregaps, c.pregaps);
  EXPECT_EQ((*image)->leadOut(), c.leadOut);
}

// In the first case 32 sectors of PREGAP come before the file, so track 2 at 00:01:00 lands on 32
// + 75 = 107. A track with only INDEX 00 starts 150 sectors after it: 300 + 150 = 450. A gap may
// begin in the previous file, as in 100 - 75 = 25. POSTGAP pushes back what follows it, so 50
// becomes 60. A data track of unknown mode with only INDEX 00, at 95 of 100 sectors, drops out of
// the track list, while one with INDEX 01 stays.
INSTANTIATE_TEST_SUITE_P(
    Sheets, DiscLayoutTest,
    ::testing::Values(
        LayoutCase{"PregapIsSilenceBeforeTheFile",
                   "FILE a.bin BINARY\nTRACK 01 AUDIO\nPREGAP 00:00:32\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n",
                   {200}, {32, 107}, {32, 0}, 232},
        LayoutCase{"IndexZeroInsideTheFile",
                   "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:01:00\nINDEX 01 00:01:10\n",
                   {200}, {0, 85}, {0, 10}, 200},
        LayoutCase{"OnlyIndexZeroStartsOneHundredFiftySectorsLater",
                   "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:30\nTRACK 02 AUDIO\nINDEX 00 00:04:00\n",
                   {500}, {30, 450}, {30, 150}, 500},
        LayoutCase{"GapAtTheEndOfThePreviousFile",
                   "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:01:00\n"
                   "FILE \"b.bin\" BINARY\n    INDEX 01 00:00:00\n",
                   {100, 100}, {0, 100}, {0, 25}, 200},
        LayoutCase{"GapAtTheStartOfTheTracksOwnFile",
                   "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:00\n"
                   "INDEX 01 00:00:30\n",
                   {100, 100}, {0, 130}, {0, 30}, 200},
        LayoutCase{"PregapBeforeASecondFile",
                   "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.bin BINARY\nTRACK 02 AUDIO\nPREGAP 00:00:28\n"
                   "INDEX 01 00:00:00\n",
                   {100, 100}, {0, 128}, {0, 28}, 228},
        LayoutCase{"PostgapIsSilenceAfterTheTrack",
                   "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPOSTGAP 00:00:10\nTRACK 02 AUDIO\nINDEX 01 00:00:50\n"
                   "POSTGAP 00:00:05\n",
                   {100}, {0, 60}, {0, 0}, 115},
        LayoutCase{"APlaceholderDataTrackLeavesTheAudioUsable",
                   "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:50\n"
                   "TRACK 03 MODEx/2xxx\nINDEX 00 00:01:20\n",
                   {100}, {0, 50}, {0, 0}, 100},
        LayoutCase{"ADataTrackOfAnUnknownModeWithData",
                   "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODEx/2xxx\nINDEX 01 00:00:50\n",
                   {100}, {0, 50}, {0, 0}, 100},
        LayoutCase{"ASecondSessionBeginsAfterTheGap",
                   "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nREM SESSION 02\nFILE b.bin BINARY\n"
                   "TRACK 02 MODE1/2352\nINDEX 01 00:00:00\n",
                   {100, 20}, {0, 100 + kSessionGapSectors}, {0, 0}, 120 + kSessionGapSectors}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiscImageTest, ReadsFilesSilenceAndWaveAudioInDiscOrder) {
  TempDir dir;
  WriteBin(dir.path() / "a.bin", 3, 10);
  // A WAVE file: the sectors start after its header.
  WriteBin(dir.path() / "raw.pcm", 2, 50);
  {
    std::ifstream in(dir.path() / "raw.pcm", std::ios::binary);
    const std::string pcm((std::istreambuf_iterator<char>(in)), {});
    // WAVE header fields are little-endian, so the lowest byte goes out first: le(44100, 4) gives
    // 44 AC 00 00.
    auto le = [](uint32_t v, int n) {
      std::string s;
      for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
      return s;
    };
    std::ofstream out(dir.path() / "b.wav", std::ios::binary);
    // The LIST chunk between fmt and data puts the samples at byte 56, not at byte 44 as in a
    // plain header, so a reader that skipped a fixed 44 bytes would return shifted sectors.
    out << "RIFF" << le(36 + 8 + pcm.size(), 4) << "WAVE" << "fmt " << le(16, 4) << le(1, 2) << le(2, 2) << le(44100, 4)
        << le(176400, 4) << le(4, 2) << le(16, 2) << "LIST" << le(4, 4) << "INFO" << "data" << le(pcm.size(), 4) << pcm;
  }
  test::WriteTextFile(dir.path() / "disc.cue",
                      "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.wav WAVE\nTRACK 02 AUDIO\n"
                      "PREGAP 00:00:01\nINDEX 01 00:00:00\n");
  auto image = DiscImage::Open(dir.path() / "disc.cue");
  ASSERT_TRUE(image) << image.text();
  ASSERT_EQ((*image)->leadOut(), 6);
  // Sectors 0 to 2 come from a.bin, sector 3 is the one of PREGAP silence, and 4 and 5 are the
  // samples of b.wav.
  const uint8_t want[] = {10, 11, 12, 0, 50, 51};
  for (int32_t lba = 0; lba < 6; ++lba) {
    // The 0xEE filling shows that ReadSector writes the silence itself; a buffer of zeros would
    // pass even if sector 3 were left untouched.
    std::vector<uint8_t> sector(kRawSectorBytes, 0xEE);
    ASSERT_TRUE((*image)->ReadSector(lba, sector.data())) << lba;
    EXPECT_EQ(sector, std::vector<uint8_t>(kRawSectorBytes, want[lba])) << "sector " << lba;
  }
}

TEST(DiscImageTest, KeepsCatalogueIsrcFlagsAndCdText) {
  TempDir dir;
  WriteBin(dir.path() / "a.bin", 100, 0);
  // The sheet mixes forms that must all be read: a UTF-8 byte order mark, CRLF line ends, quoted
  // values and a bare title with spaces. TITLE and PERFORMER before the first TRACK belong to the
  // disc, after it to the track.
  test::WriteTextFile(dir.path() / "disc.cue",
                      "\xEF\xBB\xBFREM GENRE Rock\r\nCATALOG 0724384260927\r\nPERFORMER \"The Band\"\r\nTITLE Live at Home\r\n"
                      "SONGWRITER \"Ann\"\r\nFILE \"a.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    TITLE \"First Song\"\r\n"
                      "    PERFORMER \"Solo\"\r\n    ISRC GBAYE0601498\r\n    FLAGS PRE DCP\r\n    INDEX 01 00:00:00\r\n"
                      "  TRACK 02 AUDIO\r\n    FLAGS 4CH\r\n    INDEX 01 00:00:50\r\n");
  auto image = DiscImage::Open(dir.path() / "disc.cue");
  ASSERT_TRUE(image) << image.text();
  const DiscImage& d = **image;
  EXPECT_EQ(d.catalog(), "0724384260927");
  EXPECT_EQ(d.text().title, "Live at Home");
  EXPECT_EQ(d.text().performer, "The Band");
  EXPECT_EQ(d.text().songwriter, "Ann");
  const ImageTrack& first = d.tracks()[0];
  EXPECT_EQ(first.text.title, "First Song");
  EXPECT_EQ(first.text.performer, "Solo");
  EXPECT_EQ(first.isrc, "GBAYE0601498");
  EXPECT_TRUE(first.preemphasis);
  EXPECT_TRUE(first.copyPermitted);
  EXPECT_FALSE(first.fourChannel);
  EXPECT_TRUE(d.tracks()[1].fourChannel);
  EXPECT_TRUE(d.tracks()[1].isrc.empty());
  EXPECT_EQ(d.tracks()[1].text.title, "");
}

struct BadSheet {
  const char* name;
  const char* sheet;
  int line;
  const char* reason;
};
void PrintTo(const BadSheet& c, std::ostream* os) { *os << c.name; }

class BadSheetTest : public ::testing::TestWithParam<BadSheet> {};

TEST_P(BadSheetTest, NamesTheSheetTheLineAndTheReason) {
  const BadSheet& c = GetParam();
  TempDir dir;
  // Each sheet gets the same a.bin of 100 sectors, and the limits in the table depend on that
  // length.
  WriteBin(dir.path() / "a.bin", 100, 0);
  test::WriteTextFile(dir.path() / "disc.cue", c.sheet);
  auto image = DiscImage::Open(dir.path() / "disc.cue");
  ASSERT_FALSE(image);
  const std::string prefix = (dir.path() / "disc.cue").string() + ":" + std::to_string(c.line) + ": ";
  EXPECT_EQ(image.text().substr(0, prefix.size()), prefix) << image.text();
  EXPECT_NE(image.text().find(c.reason), std::string::npos) << image.text();
}

// 00:02:00 is sector 150 and lies beyond the 100 sectors of a.bin. In AudioTrackWithoutSectors the
// lone INDEX 00 at sector 75 would start the track at 75 + 150 = 225, so nothing is left for it.
// 00:60:00 is bad because seconds end at 59, and IndexGoingBack steps from sector 75 back to 10.
INSTANTIATE_TEST_SUITE_P(
    Sheets, BadSheetTest,
    ::testing::Values(
        BadSheet{"UnknownKeyword", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPLAY loud\n", 4, "unknown keyword PLAY"},
        BadSheet{"NotACueSheet", "not a cue sheet\n", 1, "unknown keyword NOT"},
        BadSheet{"MissingFile", "REM x\nFILE \"missing.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 2, "missing.bin"},
        BadSheet{"BadTime", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n", 3, "bad time 00:60:00"},
        BadSheet{"TrackOutOfOrder", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\n", 4, "out of order"},
        BadSheet{"TrackWithoutIndex", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE x\n", 4,
                 "track 2 has no INDEX"},
        BadSheet{"IndexBeyondTheFile", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n",
                 5, "beyond the end of a.bin"},
        BadSheet{"IndexGoingBack", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:01:00\nTRACK 02 AUDIO\nINDEX 01 00:00:10\n", 5,
                 "before the previous one"},
        BadSheet{"AudioTrackWithoutSectors",
                 "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:01:00\n", 4,
                 "track 2 has no sectors"},
        BadSheet{"BadIsrc", "FILE a.bin BINARY\nTRACK 01 AUDIO\nISRC 12-34\nINDEX 01 00:00:00\n", 3, "ISRC"},
        BadSheet{"PregapAfterIndex", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPREGAP 00:00:02\n", 4,
                 "PREGAP after INDEX"},
        BadSheet{"TrackBeforeFile", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n", 1, "TRACK before any FILE"},
        BadSheet{"UnsupportedFileType", "FILE a.bin MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 1, "MP3 is not supported"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quaverly::vdrive
