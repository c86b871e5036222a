#include "app/LibraryHooks.h"

#include "ffmpeg/Handles.h"
#include "wmformat/LegacyText.h"

namespace quaverly {

void InstallLibraryHooks() {
  ffmpeg::QuietFfmpegLog();
  wm::InstallLegacyTextHandlers();
}

}  // namespace quaverly
