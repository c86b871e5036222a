/*
 * Pulls compressed audio through FFmpeg's demuxer, decoder and resampler and hands it out in
 * bounded PCM blocks. Open must succeed first; it picks the stream and fixes the output rate and
 * block size. GetNextSample serves bytes from pending_, and once that is used up it calls
 * DecodeMore, which feeds packets to the decoder and passes frames to ConvertFrame. Converted
 * audio goes back into pending_ through AppendConverted, both for normal frames and for the tail
 * that FlushResampler drains. Close returns the reader to its unopened state, so the same object
 * can open another file.
 */
#include "wmformat/SyncReader.h"

#include <algorithm>
#include <cstring>

#include "FfmpegSupport.h"
#include "ffmpeg/Libraries.h"

namespace quaverly::wm {
namespace {

constexpr int kOutChannels = 2;
constexpr int kBytesPerFrame = kOutChannels * 2;
// Block size when the codec does not announce a frame size.
constexpr int kDefaultBlockFrames = 4096;
// Counts failures in a row: a good frame resets the count, and the 65th consecutive failure ends
// the input.
constexpr int kMaxDecodeErrors = 64;

class FfmpegSyncReader final : public IWmSyncReader {
 public:
  // swrLayout_ is a plain struct that may own memory, so it needs the explicit release in Close;
  // the smart pointers alone would not cover it.
  ~FfmpegSyncReader() override { Close(); }
  HRESULT Open(const std::string& path) override;
  HRESULT GetOutputFormat(WaveFormatEx& format) override;
  HRESULT GetSourceFormat(WaveFormatEx& format) override;
  HRESULT GetMaxOutputSampleSize(uint32_t& bytes) override;
  HRESULT GetNextSample(WmSample& sample) override;
  HRESULT Close() override;

 private:
  bool DecodeMore();
  bool ConvertFrame(const AVFrame& frame);
  bool ConfigureResampler(const AVFrame& frame);
  void FlushResampler();
  void AppendConverted(int frames);

  InputContextPtr input_;
  // Non-null means open: the getters and GetNextSample test this pointer, and a failed Open clears
  // it again through Close.
  CodecContextPtr decoder_;
  SwrPtr swr_;
  PacketPtr packet_;
  FramePtr frame_;
  int streamIndex_ = -1;
  int rate_ = 0;
  int blockFrames_ = kDefaultBlockFrames;
  // Resampler input as configured, to notice a change mid-stream.
  AVChannelLayout swrLayout_{};
  int swrRate_ = 0;
  int swrFormat_ = -1;
  int swrOutChannels_ = 0;
  // Converted PCM not yet handed out (a frame larger than one block).
  std::vector<uint8_t> pending_;
  std::size_t pendingPos_ = 0;
  std::vector<uint8_t> scratch_;
  // Stereo frames handed out since Open; block times are derived from it, not from packet
  // timestamps.
  int64_t framesOut_ = 0;
  int decodeErrors_ = 0;
  bool demuxDone_ = false;
  bool decoderDone_ = false;
};

HRESULT FfmpegSyncReader::Open(const std::string& path) {
  Close();
  if (!ffmpeg::LoadLibraries()) return HRESULT_MOD_NOT_FOUND;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return NS_E_FILE_OPEN_FAILED;
  input_.reset(raw);
  if (avformat_find_stream_info(input_.get(), nullptr) < 0) return Close(), NS_E_INVALID_DATA;
  const AVCodec* codec = nullptr;
  streamIndex_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (streamIndex_ < 0 || !codec) return Close(), NS_E_INVALID_DATA;
  AVStream* stream = input_->streams[streamIndex_];
  decoder_.reset(avcodec_alloc_context3(codec));
  packet_.reset(av_packet_alloc());
  frame_.reset(av_frame_alloc());
  if (!decoder_ || !packet_ || !frame_) return Close(), E_OUTOFMEMORY;
  if (avcodec_parameters_to_context(decoder_.get(), stream->codecpar) < 0) return Close(), NS_E_INVALID_DATA;
  decoder_->pkt_timebase = stream->time_base;
  if (avcodec_open2(decoder_.get(), codec, nullptr) < 0) return Close(), NS_E_INVALID_DATA;
  // Fixed for the whole file. If a later frame has another rate, the resampler converts it to this
  // one, so the reported format stays true.
  rate_ = decoder_->sample_rate;
  if (rate_ <= 0 || decoder_->ch_layout.nb_channels <= 0) return Close(), NS_E_INVALID_DATA;
  // Either field may be 0 when the frame size is unknown, so the larger one is taken.
  const int frameSize = std::max(decoder_->frame_size, stream->codecpar->frame_size);
  blockFrames_ = frameSize > 0 ? frameSize : kDefaultBlockFrames;
  // Only the chosen stream is decoded; let the demuxer drop the rest.
  for (unsigned i = 0; i < input_->nb_streams; ++i)
    if (static_cast<int>(i) != streamIndex_) input_->streams[i]->discard = AVDISCARD_ALL;
  return S_OK;
}

HRESULT FfmpegSyncReader::GetOutputFormat(WaveFormatEx& format) {
  if (!decoder_) return NS_E_INVALID_REQUEST;
  format = MakePcmFormat(kOutChannels, static_cast<uint32_t>(rate_));
  return S_OK;
}

HRESULT FfmpegSyncReader::GetSourceFormat(WaveFormatEx& format) {
  if (!decoder_) return NS_E_INVALID_REQUEST;
  format = MakePcmFormat(static_cast<uint16_t>(decoder_->ch_layout.nb_channels), static_cast<uint32_t>(rate_));
  return S_OK;
}

HRESULT FfmpegSyncReader::GetMaxOutputSampleSize(uint32_t& bytes) {
  if (!decoder_) return NS_E_INVALID_REQUEST;
  bytes = static_cast<uint32_t>(blockFrames_) * kBytesPerFrame;
  return S_OK;
}

HRESULT FfmpegSyncReader::GetNextSample(WmSample& sample) {
  if (!decoder_) return NS_E_INVALID_REQUEST;
  // decoderDone_ is looked at only after pending_ is used up, so a tail flushed at the end is
  // still delivered.
  while (pendingPos_ >= pending_.size()) {
    pending_.clear();
    pendingPos_ = 0;
    if (decoderDone_ || !DecodeMore()) return NS_E_NO_MORE_SAMPLES;
  }
  const std::size_t maxBytes = static_cast<std::size_t>(blockFrames_) * kBytesPerFrame;
  // With blocks of 1152 frames (4608 bytes) and 6000 bytes pending, this call gives 4608 and the
  // next gives 1392.
  const std::size_t bytes = std::min(maxBytes, pending_.size() - pendingPos_);
  sample.data.assign(pending_.begin() + static_cast<std::ptrdiff_t>(pendingPos_),
                     pending_.begin() + static_cast<std::ptrdiff_t>(pendingPos_ + bytes));
  pendingPos_ += bytes;
  const int64_t frames = static_cast<int64_t>(bytes / kBytesPerFrame);
  sample.time = av_rescale(framesOut_, 10'000'000, rate_);
  // Taken as the difference of two rounded positions so that blocks join without drift. At 44,100
  // Hz with 1152-frame blocks, the first lasts 261224 units and the second 522449 - 261224 =
  // 261225.
  sample.duration = av_rescale(framesOut_ + frames, 10'000'000, rate_) - sample.time;
  framesOut_ += frames;
  return S_OK;
}

// Decodes until some PCM is pending or the stream is over. A read error or
// a cut-off file counts as the end of the input; a damaged packet is
// skipped, as a player would.
bool FfmpegSyncReader::DecodeMore() {
  while (pending_.empty()) {
    const int rc = avcodec_receive_frame(decoder_.get(), frame_.get());
    if (rc == 0) {
      decodeErrors_ = 0;
      const bool ok = ConvertFrame(*frame_);
      av_frame_unref(frame_.get());
      if (!ok) return false;
      continue;
    }
    if (rc == AVERROR_EOF) {
      decoderDone_ = true;
      FlushResampler();
      // The resampler's tail may be the last audio; true lets the caller hand it out before the
      // end is reported.
      return !pending_.empty();
    }
    if (rc != AVERROR(EAGAIN)) {
      // A frame that failed to decode is skipped; a decoder that keeps
      // failing ends the input.
      if (++decodeErrors_ > kMaxDecodeErrors) return decoderDone_ = true, false;
      continue;
    }
    if (demuxDone_) {
      // The decoder wants input but there is none left: drain it.
      if (avcodec_send_packet(decoder_.get(), nullptr) < 0) {
        decoderDone_ = true;
        FlushResampler();
        return !pending_.empty();
      }
      continue;
    }
    const int readRc = av_read_frame(input_.get(), packet_.get());
    if (readRc < 0) {
      // The next pass finds the decoder still asking for input and sends the null packet that
      // starts draining.
      demuxDone_ = true;
      continue;
    }
    // The decoder has just reported EAGAIN, so it has room for input. A packet it rejects is
    // dropped and reading goes on.
    if (packet_->stream_index == streamIndex_) avcodec_send_packet(decoder_.get(), packet_.get());
    av_packet_unref(packet_.get());
  }
  return true;
}

bool FfmpegSyncReader::ConfigureResampler(const AVFrame& frame) {
  if (swr_ && swrRate_ == frame.sample_rate && swrFormat_ == frame.format &&
      av_channel_layout_compare(&swrLayout_, &frame.ch_layout) == 0)
    return true;
  // Must run before swrOutChannels_ changes: the old resampler's tail is still in the old channel
  // count, and AppendConverted reads scratch_ by that member.
  FlushResampler();
  swr_.reset();
  // Mono stays mono here and is duplicated afterwards at full level (the
  // resampler's own upmix would lower it by 3 dB).
  swrOutChannels_ = frame.ch_layout.nb_channels == 1 ? 1 : kOutChannels;
  AVChannelLayout outLayout{};
  av_channel_layout_default(&outLayout, swrOutChannels_);
  SwrContext* raw = nullptr;
  const int rc = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, rate_, const_cast<AVChannelLayout*>(&frame.ch_layout),
                                     static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
  av_channel_layout_uninit(&outLayout);
  swr_.reset(raw);
  if (rc < 0 || swr_init(swr_.get()) < 0) {
    swr_.reset();
    return false;
  }
  av_channel_layout_uninit(&swrLayout_);
  av_channel_layout_copy(&swrLayout_, &frame.ch_layout);
  swrRate_ = frame.sample_rate;
  swrFormat_ = frame.format;
  return true;
}

bool FfmpegSyncReader::ConvertFrame(const AVFrame& frame) {
  if (frame.nb_samples <= 0) return true;
  if (!ConfigureResampler(frame)) return false;
  // An upper bound that includes samples the resampler still holds; swr_convert returns the real
  // count, which may be smaller.
  const int capacity = swr_get_out_samples(swr_.get(), frame.nb_samples);
  if (capacity <= 0) return true;
  scratch_.resize(static_cast<std::size_t>(capacity) * swrOutChannels_ * 2);
  uint8_t* out = scratch_.data();
  const int frames = swr_convert(swr_.get(), &out, capacity, const_cast<const uint8_t**>(frame.extended_data),
                                 frame.nb_samples);
  if (frames < 0) return false;
  AppendConverted(frames);
  return true;
}

void FfmpegSyncReader::FlushResampler() {
  if (!swr_) return;
  // Zero new input asks only for what is buffered, and the null input below tells the resampler to
  // drain it.
  const int capacity = swr_get_out_samples(swr_.get(), 0);
  if (capacity <= 0) return;
  scratch_.resize(static_cast<std::size_t>(capacity) * swrOutChannels_ * 2);
  uint8_t* out = scratch_.data();
  const int frames = swr_convert(swr_.get(), &out, capacity, nullptr, 0);
  if (frames > 0) AppendConverted(frames);
}

// Appends instead of replacing, because a format change can put the old resampler's tail and the
// new frame's audio into pending_ in one pass.
void FfmpegSyncReader::AppendConverted(int frames) {
  const std::size_t start = pending_.size();
  pending_.resize(start + static_cast<std::size_t>(frames) * kBytesPerFrame);
  uint8_t* dst = pending_.data() + start;
  if (swrOutChannels_ == kOutChannels) {
    std::memcpy(dst, scratch_.data(), static_cast<std::size_t>(frames) * kBytesPerFrame);
    return;
  }
  // Mono: sample i at byte 2i is written to bytes 4i and 4i + 2, so sample 3 goes from byte 6 to
  // bytes 12 and 14.
  for (int i = 0; i < frames; ++i) {
    std::memcpy(dst + i * kBytesPerFrame, scratch_.data() + i * 2, 2);
    std::memcpy(dst + i * kBytesPerFrame + 2, scratch_.data() + i * 2, 2);
  }
}

HRESULT FfmpegSyncReader::Close() {
  swr_.reset();
  decoder_.reset();
  input_.reset();
  packet_.reset();
  frame_.reset();
  av_channel_layout_uninit(&swrLayout_);
  streamIndex_ = -1;
  rate_ = 0;
  swrRate_ = 0;
  swrFormat_ = -1;
  pending_.clear();
  pendingPos_ = 0;
  framesOut_ = 0;
  decodeErrors_ = 0;
  demuxDone_ = decoderDone_ = false;
  return S_OK;
}

}  // namespace

// The new reader has no file yet; its getters and GetNextSample return NS_E_INVALID_REQUEST until
// Open succeeds.
std::unique_ptr<IWmSyncReader> WMCreateSyncReader() { return std::make_unique<FfmpegSyncReader>(); }

}  // namespace quaverly::wm
