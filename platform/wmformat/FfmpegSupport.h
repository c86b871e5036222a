// The shared FFmpeg handles and log level, under this library's names.
#pragma once
#include "ffmpeg/Handles.h"

namespace quaverly::wm {

using ffmpeg::CodecContextPtr;
using ffmpeg::FramePtr;
using ffmpeg::InputContextPtr;
using ffmpeg::PacketPtr;
using ffmpeg::QuietFfmpegLog;
using ffmpeg::SwrPtr;

}  // namespace quaverly::wm
