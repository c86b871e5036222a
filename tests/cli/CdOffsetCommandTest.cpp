/*
 * Measures a virtual drive's read offset with quaverly-cli and checks the result against a known
 * disc image. The fixture generates the disc, builds a matching database entry and drive table
 * from its bytes, and serves both from a local HTTP server. Each test first writes settings that
 * give the drive a chosen shift, then runs commands that share one temporary folder. The server's
 * answers are members that a test may change between commands.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ScriptedHttpServer.h"
#include "accuraterip/AccurateRip.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace quaverly::test {
namespace {

namespace fs = std::filesystem;
using net::test::ScriptedHttpServer;
using net::test::ServerConnection;

// One CD audio sector: 588 stereo samples of 4 bytes.
constexpr std::size_t kSector = 2352;
// Running totals of the lengths passed to quaverly-mkdisc in SetUp: 900, 700 and 1000 sectors give
// starts 0, 900, 1600 and a lead-out of 2600. They must change together.
const std::vector<int32_t> kStarts = {0, 900, 1600};
constexpr int32_t kLeadOut = 2600;

// Lowest byte first: Le(0x1234, 4) gives 34 12 00 00. `bytes` may be at most 4, the width of the
// value.
std::string Le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

// A disc of three noise tracks, the database's entry for it (sector-450
// sums as a drive without offset reads them) and a drive table listing the
// virtual drive.
class CdOffsetCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto made = RunProgram({(ProgramDir() / "quaverly-mkdisc").string(), "--out", dir_ / "disc.cue", "--tracks",
                                  "900,700,1000", "--seed", "7"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::ifstream in(dir_ / "disc.bin", std::ios::binary);
    bin_.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(bin_.size(), kLeadOut * kSector);

    std::vector<accuraterip::TrackStart> starts;
    for (const int32_t s : kStarts) starts.push_back({s, true});
    const accuraterip::DiscIds ids = accuraterip::ComputeDiscIds(starts, kLeadOut);
    path_ = "/ar/" + accuraterip::DatabasePath(ids);
    // A header of 13 bytes, the track count and three ids, then 9 bytes for each track, 40 in all.
    answer_ = Le(3, 1) + Le(ids.id1, 4) + Le(ids.id2, 4) + Le(ids.freedb, 4);
    for (std::size_t t = 0; t < kStarts.size(); ++t) {
      // Sector 450 counted from the track's start: for the second track 900 + 450 = 1350. Every
      // track must be longer than that, and the shortest has 700 sectors.
      const auto* sector = reinterpret_cast<const uint8_t*>(bin_.data()) + (kStarts[t] + 450) * kSector;
      answer_ += Le(static_cast<uint32_t>(5 + t), 1) + Le(0x1234, 4) + Le(accuraterip::SectorCrc({sector, kSector}), 4);
    }
    // The cast keeps the two's complement bits: -472 becomes 0xFE28, stored as 28 FE. The name is
    // padded with zeros so that the offset and name take 35 bytes.
    std::string record = Le(static_cast<uint16_t>(-472), 2) + "ONDREL - VIRTUAL CD-ROM";
    record.resize(35, '\0');
    table_ = record + Le(3, 1) + std::string(33, '\0');
  }

  void Serve(const std::string& target, ServerConnection& c) {
    if (target == path_) return net::test::Answer(c, "200 OK", answer_);
    if (target == "/ar/DriveOffsets.bin") return net::test::Answer(c, "200 OK", table_);
    net::test::Answer(c, "404 Not Found", "");
  }

  void Configure(int readOffset) {
    fs::create_directories(dir_.path() / "Ondrel/Brondel");
    // Replaces the whole file, including any offset an earlier command saved, so each round of a
    // loop starts unmeasured.
    WriteTextFile(dir_.path() / "Ondrel/Brondel/Brondel.ini",
                  "[VirtualDrive]\nImage=" + dir_ / "disc.cue" + "\nReadOffset=" + std::to_string(readOffset) +
                      "\n[AccurateRip]\nServer=" + server_.Url("/ar/") + "\n");
  }
  ProcessResult Cli(std::vector<std::string> args) {
    std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + dir_.path().string(),
                                     "XDG_CACHE_HOME=" + dir_ / "cache", (ProgramDir() / "quaverly-cli").string(),
                                     "cd"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
  }
  std::string Ini() const {
    std::ifstream in(dir_.path() / "Ondrel/Brondel/Brondel.ini", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string Track(int index) const {
    const std::size_t from = kStarts[static_cast<std::size_t>(index)] * kSector;
    // `index` counts from 0, unlike the command's --track, and the last track ends at the
    // lead-out.
    const std::size_t to = (index + 1 < 3 ? kStarts[static_cast<std::size_t>(index) + 1] : kLeadOut) * kSector;
    return bin_.substr(from, to - from);
  }

  TempDir dir_;
  std::string bin_, path_, answer_, table_;
  // Declared last so that it is destroyed first, while the strings its handler reads still exist.
  ScriptedHttpServer server_{[this](const std::string& target, ServerConnection& c) { Serve(target, c); }};
};

TEST_F(CdOffsetCommandTest, FindsSavesAndAppliesTheDrivesOffset) {
  for (const int shift : {6, -472, 667}) {
    SCOPED_TRACE(shift);
    Configure(shift);
    const auto r = Cli({"offset", "--save"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The correction is the opposite of the drive's shift: a shift of -472 needs +472. The plus
    // sign is printed but not saved.
    const int offset = -shift;
    EXPECT_NE(r.out.find("read offset: " + std::string(offset > 0 ? "+" : "") + std::to_string(offset) +
                         " (3 of 3 tracks, confidence 5)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(Ini().find("\nnReadOffset=" + std::to_string(offset) + "\n"), std::string::npos) << Ini();

    // With the saved offset the drive's rip is the disc's track, byte for byte.
    for (const char* mode : {"jitter", "secure"}) {
      const std::string wav = dir_ / (std::string("track2-") + mode + ".wav");
      // All three shifts write to the same two file names, hence --overwrite.
      const auto x = Cli({"extract", "--mode", mode, "--overwrite", "--track", "2", wav});
      ASSERT_EQ(x.exitCode, 0) << x.err;
      std::ifstream in(wav, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      const std::string track = Track(1);
      ASSERT_GE(bytes.size(), track.size());
      // The WAV header comes before the samples, so only the file's last 700 * 2352 = 1,646,400
      // bytes are compared.
      EXPECT_TRUE(bytes.compare(bytes.size() - track.size(), track.size(), track) == 0) << mode;
    }
  }
}

TEST_F(CdOffsetCommandTest, DrivesShowsTheKeptTableWithoutAsking) {
  Configure(0);
  const auto before = Cli({"drives"});
  ASSERT_EQ(before.exitCode, 0) << before.err;
  EXPECT_NE(before.out.find("ready      -\n"), std::string::npos) << before.out;
  ASSERT_EQ(Cli({"offset"}).exitCode, 0);
  const std::size_t asked = server_.Requests().size();
  const auto after = Cli({"drives"});
  // The drive itself has shift 0 here, so -472 can only come from the served table.
  EXPECT_NE(after.out.find("ready      -472\n"), std::string::npos) << after.out;
  EXPECT_EQ(server_.Requests().size(), asked);
}

TEST_F(CdOffsetCommandTest, ADiscNotInTheDatabaseFindsNothing) {
  Configure(0);
  answer_.clear();
  // The disc's real address now gets a 404, while the drive table is still served.
  path_ = "/elsewhere";
  const auto r = Cli({"offset", "--save"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("the disc is not in the AccurateRip database"), std::string::npos) << r.err;
  // Even with --save a failed measurement writes nothing, nor does the table's value take its
  // place.
  EXPECT_EQ(Ini().find("nReadOffset"), std::string::npos);
  EXPECT_EQ(Cli({"offset", "--drive"}).exitCode, 2);
}

}  // namespace
}  // namespace quaverly::test
