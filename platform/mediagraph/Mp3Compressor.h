#pragma once
#include <lame/lame.h>

#include "FfmpegPtr.h"
#include "MediaGraph.h"

namespace quaverly::mediagraph {

// Audio resampling and channel mixing into planar float, shared by the encoders.
class FloatConverter {
 public:
  // `in`: a PCM wave format (8/16/24/32-bit integer); out: rate and 1 or 2 channels.
  bool Open(const WaveFormat& in, int outRate, int outChannels);
  // Converts `frames` interleaved frames; returns frames written to Planes() or -1.
  int Convert(const uint8_t* data, int64_t frames);
  // The samples still held back by the resampler.
  int Flush();
  float* const* Planes() const { return planes_; }

 private:
  int Reserve(int64_t frames);
  SwrPtr swr_;
  int inBits_ = 16, inChannels_ = 0, inRate_ = 0, outRate_ = 0;
  std::vector<uint8_t> widened_;
  std::vector<float> out_[2];
  float* planes_[2] = {nullptr, nullptr};
};

// Channel layout for a wave format: its mask when extensible, else the default.
void WaveLayout(const WaveFormat& wave, AVChannelLayout* layout);

// The MPEG Layer-3 compressor: 128 kbit/s CBR at the input's rate (or the
// nearest valid MP3 rate), mono for mono input, stereo otherwise. Its output
// is either MP3 frames for a container (a WAV writer) or, connected straight
// to a File Writer, a whole MPEG audio file led by an Info frame.
class Mp3Compressor : public Filter {
 public:
  Mp3Compressor();
  HRESULT CheckInput(const Pin&, const MediaType& type) override;
  std::vector<MediaType> ProposedTypes(const Pin& output) const override;
  HRESULT Run() override;
  HRESULT Stop() override;
  HRESULT Receive(const Pin&, const MediaSample& sample) override;
  HRESULT EndOfStream(const Pin&) override;

  static int NearestMp3Rate(int rate);
  static constexpr int kBitrate = 128;

 private:
  struct LameDeleter {
    void operator()(lame_global_flags* l) const { lame_close(l); }
  };
  using LamePtr = std::unique_ptr<lame_global_flags, LameDeleter>;
  static LamePtr MakeLame(int rate, int channels, bool infoFrame);
  HRESULT Encode(int frames);
  HRESULT DeliverFrames(int bytes);
  HRESULT Flush();
  HRESULT WriteInfoFrame();

  LamePtr lame_;
  FloatConverter converter_;
  std::vector<uint8_t> mp3_;
  bool flushed_ = true;
  bool fileStream_ = false;  // output is a byte stream: offsets and the Info frame are ours
  int64_t written_ = 0;
};

}  // namespace quaverly::mediagraph
