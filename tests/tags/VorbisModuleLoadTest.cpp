/*
 * Checks that a failed load of the Vorbis module does not spoil a later one, and that callers
 * share one loaded module.
 */
#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "tags/VorbisModule.h"

namespace quaverly {
namespace {

TEST(VorbisModuleLoad, HoldersShareOneModuleAndAFailureIsNotKept) {
  test::TempDir empty;
  const ResultOf<std::shared_ptr<const VorbisModule>> missing = VorbisModule::Open(empty.path());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.text(), "Error loading Vorbis.DLL");

  const std::shared_ptr<const VorbisModule> first = VorbisModule::Load(test::ProgramDir());
  ASSERT_NE(first, nullptr);
  // Another spelling of the same folder still finds the loaded module.
  const std::shared_ptr<const VorbisModule> second = VorbisModule::Load(test::ProgramDir() / ".");
  EXPECT_EQ(second, first);
  EXPECT_NE(first->encOpen, nullptr);
  // Just the two holders here count: the loader keeps no owning reference, so the module can go
  // with its last user.
  EXPECT_EQ(first.use_count(), 2);
}

}  // namespace
}  // namespace quaverly
