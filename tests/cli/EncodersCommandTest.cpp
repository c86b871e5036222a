/*
 * Runs the program's encoder listing in its plain and JSON forms and compares the output with
 * fixed expectations. The plain form is cut into lines, and a line's index doubles as the type
 * number it must start with. Both forms are read from a fresh home folder, so no saved settings
 * affect them.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "support/Process.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {

// The options go last, after the subcommand; an empty list asks for the plain listing.
test::ProcessResult Encoders(const test::TempDir& home, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + (home / "config"), "XDG_DATA_HOME=" + (home / "data"),
                                   (test::ProgramDir() / "quaverly-cli").string(), "encoders"};
  argv.insert(argv.end(), options.begin(), options.end());
  return test::RunProgram(argv);
}

TEST(CliEncoders, ListsEveryTypeWithItsModuleState) {
  test::TempDir home;
  const auto listed = Encoders(home, {});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  std::vector<std::string> lines;
  std::istringstream in(listed.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Types 0 to 16 make 17 lines. The count is asserted first because the checks below index up to
  // lines[16].
  ASSERT_EQ(lines.size(), 17u);
  // The engine's version stands between this prefix and the part searched for next, so it is left
  // open.
  EXPECT_EQ(lines[0].rfind("0\tLame MP3 Encoder (版本 1.32, 引擎 ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(")\x20\tmp3\tin-process\tmain window"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "1\tExternal Encoder\tmp3\texternal\t-");
  // The spaces inside and after names are part of the expected text, and tabs separate the
  // columns.
  EXPECT_EQ(lines[3], "3\tBlade MP3 Encoder  (不可用)\tmp3\tin-process\t-");
  EXPECT_EQ(lines[4], "4\tInternal MP2 Encoder  (不可用)\tmp2\tin-process\t-");
  EXPECT_EQ(lines[7], "7\tMicrosoft WMA Encoder\twma\tin-process\tmain window");
  EXPECT_EQ(lines[10], "10\tWAV Output Encoder\twav\tin-process\tmain window");
  EXPECT_EQ(lines[12], "12\tOgg Vorbis DLL Encoder \togg\tin-process\tmain window");
  EXPECT_EQ(lines[14], "14\tExternal MP+ Encoder\tmpc\texternal\t-");
  EXPECT_EQ(lines[15], "15\tFLAC Encoder \tflac\tin-process\tmain window");
  EXPECT_EQ(lines[16], "16\tOpus Encoder \topus\tin-process\tmain window");

  const auto json = Encoders(home, {"--json"});
  ASSERT_EQ(json.exitCode, 0);
  EXPECT_EQ(json.out.front(), '[');
  EXPECT_NE(json.out.find("{\"type\": 3, \"name\": \"Blade MP3 Encoder  (不可用)\", \"extension\": \"mp3\", "
                          "\"inProcess\": true, \"available\": false, \"mainWindow\": false}"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("{\"type\": 12, \"name\": \"Ogg Vorbis DLL Encoder \", \"extension\": \"ogg\", "
                          "\"inProcess\": true, \"available\": true, \"mainWindow\": true}"),
            std::string::npos);

  // An unknown option is a usage error.
  EXPECT_EQ(Encoders(home, {"--bogus"}).exitCode, 2);
}

}  // namespace
}  // namespace quaverly
