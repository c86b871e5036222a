/*
 * Turns FFmpeg's own logging off once per process, even with several threads calling.
 */
#include "ffmpeg/Handles.h"

#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace quaverly::ffmpeg {

void QuietFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace quaverly::ffmpeg
