#include <mutex>

#include "MediaGraph.h"

extern "C" {
#include <libavutil/log.h>
}

namespace quaverly::mediagraph {

// FFmpeg's default callback writes to standard error; the graph reports
// failures through its results instead.
void QuietFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace quaverly::mediagraph
