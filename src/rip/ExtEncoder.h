#pragma once
#include <string>
#include <vector>

#include "rip/Encoder.h"

namespace quaverly::rip {

// Types 1, 5, 6, 8, 9 and 14: runs the program `ExtEncPath` on a finished
// WAV file with the options `ExtEncOpts` (%1 input, %2 output, %3 bit rate,
// %4 mode). The program is started from an argument vector, never through a
// shell; it writes a temporary name in the target folder, which becomes the
// target when the program exits with 0.
class CExtEncoder : public CEncoder {
 public:
  CExtEncoder(const EncoderTypeInfo& info, const EncoderEnvironment& environment);

  Result RunExternalEncoder(const std::filesystem::path& input, std::stop_token stop) override;

  // The argument vector after the program: `options` split into words at
  // blanks (double quotes group and are removed), each placeholder replaced
  // inside its word; inserted texts are not looked at again.
  static std::vector<std::string> BuildArguments(const std::string& options, const std::string& input,
                                                 const std::string& output, int bitRate, int mode);
};

}  // namespace quaverly::rip
