// The shared FFmpeg handles, under this library's names.
#pragma once
#include "ffmpeg/Handles.h"

namespace quaverly::wm {

using ffmpeg::CodecContextPtr;
using ffmpeg::FramePtr;
using ffmpeg::InputContextPtr;
using ffmpeg::PacketPtr;
using ffmpeg::SwrPtr;

}  // namespace quaverly::wm
