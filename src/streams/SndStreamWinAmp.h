#pragma once
#include <string>
#include <vector>

#include "streams/SndStream.h"

namespace quaverly::streams {

// The reader meant to host input plug-ins for the other kinds of files.
// No plug-ins exist, so its table stays empty and every open fails.
class ISndStreamWinAmp final : public ISndStream {
 public:
  static constexpr uint32_t kBufferSize = 9000;

  explicit ISndStreamWinAmp(SndStreamEnvironment environment);
  bool OpenStream(const std::filesystem::path& path) override;

 private:
  struct InputPlugin {
    std::filesystem::path file;
    std::vector<std::string> extensions;
  };

  int logLevel_ = 0;  // 2 logs opens, 3 reads
  std::vector<InputPlugin> plugins_;  // always empty: there is no plug-in host
};

}  // namespace quaverly::streams
