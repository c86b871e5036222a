// Replays every input a fuzz run found (kept under regressions/<target>/)
// through its target, built like the rest of the tests: a fault once fixed
// shows up here again as a crash, a sanitizer-free hang or a failed check.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "ReplayTargets.h"

namespace quaverly::fuzz {
namespace {
namespace fs = std::filesystem;

const fs::path kRegressions = QUAVERLY_FUZZ_REGRESSIONS;

std::string NameOf(const ::testing::TestParamInfo<ReplayTarget>& info) { return info.param.name; }

}  // namespace

// ctest's names show the target, not the record's bytes (which change from
// build to build).
void PrintTo(const ReplayTarget& target, std::ostream* out) { *out << target.name; }

namespace {

class Replay : public ::testing::TestWithParam<ReplayTarget> {};

TEST_P(Replay, EveryKeptInputRunsThrough) {
  const fs::path folder = kRegressions / GetParam().name;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) GTEST_SKIP() << "no inputs kept for " << GetParam().name;
  std::set<fs::path> inputs;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') inputs.insert(e.path());
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    std::ifstream in(input, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(GetParam().run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(FuzzTargets, Replay, ::testing::ValuesIn(ReplayTargets()), NameOf);

// Kept inputs belong to a target that still exists.
TEST(FuzzRegressions, EveryFolderNamesATarget) {
  std::error_code ec;
  if (!fs::is_directory(kRegressions, ec)) return;
  for (const auto& e : fs::directory_iterator(kRegressions)) {
    if (!e.is_directory()) continue;
    const auto& targets = ReplayTargets();
    EXPECT_TRUE(std::any_of(targets.begin(), targets.end(),
                            [&](const ReplayTarget& t) { return t.name == e.path().filename().string(); }))
        << e.path();
  }
}

}  // namespace
}  // namespace quaverly::fuzz
