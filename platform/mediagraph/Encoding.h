#pragma once
// Encoders and a muxer over FFmpeg, the common core of the ASF writer and
// the AVI multiplexer.
#include <functional>

#include "FfmpegPtr.h"
#include "MediaGraph.h"
#include "Mp3Compressor.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

namespace quaverly::mediagraph {

using PacketSink = std::function<HRESULT(AVPacket* packet, const AVCodecContext& codec)>;

// PCM in, packets of an FFmpeg audio encoder out.
class AudioEncoder {
 public:
  // `padFirstFrame`: one frame of silence goes first, for decoders that drop
  // the first frame of a stream (wmav2).
  HRESULT Open(const char* codecName, int rate, int channels, int bitrate, const WaveFormat& input,
               bool padFirstFrame);
  const AVCodecContext& Context() const { return *codec_; }
  HRESULT Write(const MediaSample& sample, const PacketSink& sink);
  HRESULT Flush(const PacketSink& sink);

 private:
  struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
  };
  HRESULT EncodeFrames(bool all, const PacketSink& sink);
  HRESULT Receive(const PacketSink& sink);
  CodecContextPtr codec_;
  FloatConverter converter_;
  std::unique_ptr<AVAudioFifo, FifoDeleter> fifo_;
  FramePtr frame_;
  PacketPtr packet_;
  int64_t pts_ = 0;
};

// Raw frames in, packets of an FFmpeg video encoder out.
class VideoEncoder {
 public:
  HRESULT Open(const char* codecName, int width, int height, int pixelFormat, AVRational frameRate, int bitrate,
               int keyFrameInterval);
  const AVCodecContext& Context() const { return *codec_; }
  HRESULT Write(const AVFrame& frame, int64_t time, const PacketSink& sink);
  HRESULT Flush(const PacketSink& sink);

 private:
  HRESULT Receive(const PacketSink& sink);
  CodecContextPtr codec_;
  FramePtr frame_;
  PacketPtr packet_;
  int64_t lastPts_ = INT64_MIN;
};

// Writes packets into a container, to a file or to a byte sink that takes
// (offset, bytes).
class Muxer {
 public:
  using ByteSink = std::function<HRESULT(int64_t offset, const uint8_t* data, size_t size)>;
  ~Muxer();
  HRESULT OpenFile(const char* formatName, const std::string& path);
  HRESULT OpenSink(const char* formatName, ByteSink sink);
  // A stream for an opened encoder, or for parameters given directly; returns its index or -1.
  int AddStream(const AVCodecContext& codec);
  int AddStream(const AVCodecParameters& parameters, AVRational timeBase);
  HRESULT Begin();
  HRESULT Write(AVPacket* packet, int stream, AVRational timeBase);
  HRESULT Finish();
  bool IsOpen() const { return context_ != nullptr; }

 private:
  static int WriteCallback(void* opaque, uint8_t* data, int size);
  static int64_t SeekCallback(void* opaque, int64_t offset, int whence);
  void Close();
  AVFormatContext* context_ = nullptr;
  AVIOContext* customIo_ = nullptr;
  bool ownsFile_ = false;
  bool begun_ = false;
  ByteSink sink_;
  HRESULT sinkResult_ = S_OK;
  int64_t position_ = 0, size_ = 0;
};

}  // namespace quaverly::mediagraph
