#pragma once
// Owning handles for FFmpeg objects.
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace quaverly::mediagraph {

struct FormatInputDeleter {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct CodecParametersDeleter {
  void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};

using FormatInputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

inline std::shared_ptr<AVCodecParameters> CopyCodecParameters(const AVCodecParameters* from) {
  std::shared_ptr<AVCodecParameters> p(avcodec_parameters_alloc(), CodecParametersDeleter{});
  if (p && avcodec_parameters_copy(p.get(), from) < 0) p.reset();
  return p;
}

// 100-ns units from a time stamp in `tb`.
inline int64_t ToUnits(int64_t ts, AVRational tb) { return av_rescale_q(ts, tb, AVRational{1, 10'000'000}); }

}  // namespace quaverly::mediagraph
