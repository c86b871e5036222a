#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/PrivateProfile.h"
#include "rip/Encoder.h"

namespace quaverly::rip::test {

// An encoder of `type` built over the settings text, with the build's codec modules.
struct EncoderUnderTest {
  PrivateProfile settings;
  EncoderEnvironment environment;
  std::unique_ptr<CEncoder> encoder;

  explicit EncoderUnderTest(int type, const std::string& settingsText = "",
                            const std::filesystem::path& programFolder = {});
};

// Opens, feeds `samples` in input blocks, closes and de-initialises; the
// first failure's text, or "" when the target is complete.
std::string EncodeAll(CEncoder& encoder, const std::filesystem::path& targetBase, int rate, int channels,
                      const std::vector<int16_t>& samples);

// Runs the system's Python (with mutagen) on `script` with the arguments; its standard output.
std::string RunPython(const std::string& script, const std::vector<std::string>& arguments);

// The stream fields ffprobe reports for `path`, as "key=value" lines.
std::string Probe(const std::filesystem::path& path, const std::string& entries);

}  // namespace quaverly::rip::test
