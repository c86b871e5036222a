/*
 * Appends texts to one of two strings under a mutex; reading the strings takes no lock, so let
 * writers finish first.
 */
#pragma once
#include <mutex>
#include <string>
#include <string_view>

#include "common/LogSink.h"

namespace quaverly::test {

// Records the core's texts by stream.
class RecordingLog : public ILogSink {
 public:
  void Write(LogStream stream, std::string_view text) override {
    std::lock_guard lock(mutex_);
    (stream == LogStream::kStandardError ? err : out) += text;
  }
  std::string out, err;

 private:
  std::mutex mutex_;
};

}  // namespace quaverly::test
