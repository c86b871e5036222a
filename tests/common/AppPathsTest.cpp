/*
 * Checks which Brondel.ini is read and which is written. BrondelIni names the program folder's
 * file until the user has one; BrondelIniForWriting names the user's file and first fills it from
 * the program folder's file if there is one to copy. Each test works under its own temporary root.
 */
#include <gtest/gtest.h>

#include "common/AppPaths.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {

namespace fs = std::filesystem;
using test::ReadTextFile;
using test::WriteTextFile;

class BrondelIniForWritingTest : public ::testing::Test {
 protected:
  BrondelIniForWritingTest() { fs::create_directories(paths_.programDir); }
  // The order of these members matters: paths_ is built from dir_, and user_ from paths_.
  test::TempDir dir_;
  AppPaths paths_ = AppPaths::UnderRoot(dir_.path(), dir_.path() / "program");
  fs::path user_ = paths_.configDir / "Brondel.ini";
};

TEST_F(BrondelIniForWritingTest, FirstWriteStartsFromAByteCopyOfTheProgramFoldersFile) {
  // Mixed line ends, blanks around one "=" and a last line without a break: a copy that parsed and
  // rewrote the file would differ somewhere.
  const std::string head = "; shipped\r\n[CD-ROM]\r\nnActive = 1\r\n[CDDB Servers]\nNumSites=1\nAddress0=x\n";
  const std::string tail = "\nJitterFrames=2\n[Empty]";
  WriteTextFile(paths_.programDir / "Brondel.ini", head + "[VirtualDrive]\nImage=discs/../disc.cue" + tail);
  EXPECT_EQ(paths_.BrondelIni(), paths_.programDir / "Brondel.ini");

  const auto target = paths_.BrondelIniForWriting();
  ASSERT_TRUE(target) << target.text();
  EXPECT_EQ(*target, user_);
  // Byte for byte, but the virtual drive's image, which was relative to the
  // program folder, is named in full.
  EXPECT_EQ(ReadTextFile(user_), head + "[VirtualDrive]\nImage=" + (paths_.programDir / "disc.cue").string() + tail);
  EXPECT_EQ(paths_.BrondelIni(), user_);
  EXPECT_EQ(fs::directory_iterator(paths_.configDir)->path(), user_);  // no temporary file left

  // From then on the user's file is the one, changes and all.
  WriteTextFile(user_, "[General]\nCDBBAutoConnect=1\n");
  // A second call finds the user's file and must not copy the shipped one over it.
  ASSERT_TRUE(paths_.BrondelIniForWriting());
  EXPECT_EQ(ReadTextFile(user_), "[General]\nCDBBAutoConnect=1\n");
}

TEST_F(BrondelIniForWritingTest, AnAbsoluteDiscImageIsCopiedAsItStands) {
  const std::string shipped = "[VirtualDrive]\nImage=/srv/discs/demo.cue\n";
  WriteTextFile(paths_.programDir / "Brondel.ini", shipped);
  ASSERT_TRUE(paths_.BrondelIniForWriting());
  EXPECT_EQ(ReadTextFile(user_), shipped);
}

TEST_F(BrondelIniForWritingTest, WithoutAProgramFoldersFileNothingIsCreatedAhead) {
  const auto target = paths_.BrondelIniForWriting();
  ASSERT_TRUE(target) << target.text();
  EXPECT_EQ(*target, user_);
  // Only the path is returned here; creating the file is left to whoever writes it.
  EXPECT_FALSE(fs::exists(user_));
}

}  // namespace
}  // namespace quaverly
