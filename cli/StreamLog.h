#pragma once
#include <ostream>
#include <string_view>

#include "common/LogSink.h"

namespace quaverly::cli {

// The core's texts on the terminal: each on the stream given for it.
class StreamLogSink : public ILogSink {
 public:
  StreamLogSink(std::ostream& standardOutput, std::ostream& standardError)
      : out_(standardOutput), err_(standardError) {}
  void Write(LogStream stream, std::string_view text) override {
    std::ostream& to = stream == LogStream::kStandardError ? err_ : out_;
    to << text;
    to.flush();
  }

 private:
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace quaverly::cli
