#pragma once
// Owning handles for FFmpeg objects.
#include <memory>

#include "ffmpeg/Handles.h"

namespace quaverly::mediagraph {

using FormatInputPtr = ffmpeg::InputContextPtr;
using ffmpeg::CodecContextPtr;
using ffmpeg::CodecParametersDeleter;
using ffmpeg::FramePtr;
using ffmpeg::PacketPtr;
using ffmpeg::SwrPtr;

inline std::shared_ptr<AVCodecParameters> CopyCodecParameters(const AVCodecParameters* from) {
  std::shared_ptr<AVCodecParameters> p(avcodec_parameters_alloc(), CodecParametersDeleter{});
  if (p && avcodec_parameters_copy(p.get(), from) < 0) p.reset();
  return p;
}

// 100-ns units from a time stamp in `tb`.
inline int64_t ToUnits(int64_t ts, AVRational tb) { return av_rescale_q(ts, tb, AVRational{1, 10'000'000}); }

}  // namespace quaverly::mediagraph
