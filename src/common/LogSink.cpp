/*
 * Provides one shared sink whose Write does nothing, built on the first SilentLog call.
 */
#include "common/LogSink.h"

namespace quaverly {
namespace {

class SilentLogSink final : public ILogSink {
 public:
  void Write(LogStream, std::string_view) override {}
};

}  // namespace

ILogSink& SilentLog() {
  static SilentLogSink sink;  // stateless
  return sink;
}

}  // namespace quaverly
