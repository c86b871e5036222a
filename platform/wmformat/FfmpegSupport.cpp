/*
 * Limits FFmpeg's process-wide logging to errors, at most once per process.
 */
#include "FfmpegSupport.h"

#include <mutex>

namespace quaverly::wm {

void QuietFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

}  // namespace quaverly::wm
