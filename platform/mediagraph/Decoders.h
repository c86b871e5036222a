#pragma once
#include "FfmpegPtr.h"
#include "MediaGraph.h"

namespace quaverly::mediagraph {

// What both decoders share: the codec, packets in, frames out through OnFrame.
class DecoderFilter : public Filter {
 public:
  std::vector<MediaType> ProposedTypes(const Pin&) const override { return {outType_}; }
  HRESULT CheckInput(const Pin& input, const MediaType& type) override;
  HRESULT Run() override;
  HRESULT Receive(const Pin& input, const MediaSample& sample) override;
  HRESULT EndOfStream(const Pin& input) override;

 protected:
  DecoderFilter(std::string kind, MajorType major) : Filter(std::move(kind)), major_(major) {}
  // Opens the stream's decoder and adds the pins; false when there is none.
  bool Open(const AVStream* stream);
  virtual HRESULT OnFrame(const AVFrame& frame) = 0;

  CodecContextPtr codec_;
  MediaType outType_;
  int64_t startTs_ = 0;  // the stream's start time, in its time base
  AVRational timeBase_{1, 1};

 private:
  HRESULT Drain();
  MajorType major_;
  FramePtr frame_;
};

// Decodes one audio stream to interleaved PCM at the decoder's own rate,
// channel count and sample size (8, 16, 24 or 32 bits; 16 for decoders
// that produce floating point), cut to the graph's range.
class AudioDecoder : public DecoderFilter {
 public:
  static std::unique_ptr<AudioDecoder> Create(const AVStream* stream);
  HRESULT Run() override;

 private:
  AudioDecoder() : DecoderFilter("Audio Decoder", MajorType::kAudio) {}
  HRESULT OnFrame(const AVFrame& frame) override;

  SwrPtr swr_;
  int swrFormat_ = -1;
  AVSampleFormat packedFormat_ = AV_SAMPLE_FMT_S16;
  int bits_ = 16;
  int bytesPerSample_ = 2;
  std::vector<uint8_t> buffer_;
  int64_t nextSample_ = INT64_MIN;  // position of the next decoded sample, in samples
};

// Decodes one video stream to frames, cut to the graph's range.
class VideoDecoder : public DecoderFilter {
 public:
  static std::unique_ptr<VideoDecoder> Create(const AVStream* stream);

 private:
  VideoDecoder() : DecoderFilter("Video Decoder", MajorType::kVideo) {}
  HRESULT OnFrame(const AVFrame& frame) override;
};

}  // namespace quaverly::mediagraph
