/*
 * Builds an encoder over settings text, drives it through a whole encode, and runs python3 or
 * ffprobe on what came out. The encode helper turns each failure into text, so a test can compare
 * its result with the empty string.
 */
#include "EncoderTestSupport.h"

#include "support/Process.h"
#include "support/TempDir.h"

namespace quaverly::rip::test {

EncoderUnderTest::EncoderUnderTest(int type, const std::string& settingsText,
                                   const std::filesystem::path& programFolder)
    : settings(PrivateProfile::FromText(settingsText)) {
  // The environment is filled completely before CreateEncoder receives it; its settings pointer
  // refers to the member of this same object.
  environment.settings = &settings;
  environment.programFolder = programFolder.empty() ? quaverly::test::ProgramDir() : programFolder;
  encoder = CreateEncoder(type, environment);
}

std::string EncodeAll(CEncoder& encoder, const std::filesystem::path& targetBase, int rate, int channels,
                      const std::vector<int16_t>& samples) {
  const OpenStreamResult opened = encoder.OpenStream(targetBase, rate, channels);
  if (!opened.ok()) return "open " + std::to_string(opened.code) + ": " + opened.status.text();
  std::vector<int16_t> block;
  // The block size is read after OpenStream, which may set it. The last block takes what is left:
  // 5000 samples at a block size of 2304 go in as 2304, 2304 and 392.
  for (std::size_t at = 0; at < samples.size(); at += encoder.inputBlockSize) {
    const std::size_t count = std::min(encoder.inputBlockSize, samples.size() - at);
    // EncodeBlock takes a mutable pointer and may scale samples in place, so it gets a copy and
    // the caller's samples stay as they were.
    block.assign(samples.begin() + static_cast<std::ptrdiff_t>(at),
                 samples.begin() + static_cast<std::ptrdiff_t>(at + count));
    if (Result encoded = encoder.EncodeBlock(block.data(), block.size()); !encoded) return encoded.text();
  }
  if (Result closed = encoder.CloseStream(); !closed) return closed.text();
  if (Result exited = encoder.ExitEncoder(); !exited) return exited.text();
  return "";
}

std::string RunPython(const std::string& script, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const quaverly::test::ProcessResult result = quaverly::test::RunProgram(argv);
  // A failing script's error output comes back in place of its result, so a failed comparison
  // shows the Python error.
  return result.exitCode == 0 ? result.out : "python failed: " + result.err;
}

std::string Probe(const std::filesystem::path& path, const std::string& entries) {
  return quaverly::test::RunProgram({"ffprobe", "-v", "error", "-show_entries", entries, "-of",
                                     "default=noprint_wrappers=1", path.string()})
      .out;
}

}  // namespace quaverly::rip::test
