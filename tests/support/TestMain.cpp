#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "app/LibraryHooks.h"

// Every test runs with a fixed locale and a private 0700 runtime folder, so
// that sort order and desktop services do not depend on the caller, and with
// the library hooks the programs install, so that tests run as they do.
int main(int argc, char** argv) {
  setenv("LANG", "C.UTF-8", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  std::setlocale(LC_ALL, "");
  const auto runtime = std::filesystem::temp_directory_path() / ("quaverly-runtime-" + std::to_string(getuid()));
  std::error_code ec;
  std::filesystem::create_directories(runtime, ec);
  chmod(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  quaverly::InstallLibraryHooks();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
