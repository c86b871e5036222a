#include "wmformat/WmaEncoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "FfmpegSupport.h"
#include "ffmpeg/Libraries.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
}

namespace quaverly::wm {
namespace {

// What a WMA codec offers, by sample rate and channel count: an inclusive
// range of bit rates in kbit/s. Rates not listed are not offered at all.
//
//   rate (Hz)   mono       stereo
//   48,000      48-192     64-320
//   44,100      32-160     32-320
//   32,000      32-96      32-192
//   22,050      24-64      24-96
//   16,000      24-48      24-64
//   11,025      24-32      24-48
//    8,000      24         24-32
//
// FFmpeg's wmav2 encoder takes anything from 24 kbit/s up, so the limits
// are ours; they follow the shape of a real codec's list (less room at low
// rates and in mono) so that a request it would refuse is refused here too.
struct OfferedRange {
  uint32_t rate;
  std::array<uint32_t, 2> mono;
  std::array<uint32_t, 2> stereo;
};
constexpr std::array<OfferedRange, 7> kOffered = {{
    {48000, {48, 192}, {64, 320}},
    {44100, {32, 160}, {32, 320}},
    {32000, {32, 96}, {32, 192}},
    {22050, {24, 64}, {24, 96}},
    {16000, {24, 48}, {24, 64}},
    {11025, {24, 32}, {24, 48}},
    {8000, {24, 24}, {24, 32}},
}};

constexpr uint32_t kMaxInputRate = 384000;

// ASF data packets hold whole or split encoder frames; the muxer's default
// 3,200 bytes leaves most of a packet empty when one frame is a little over
// half of it. Pick a size that holds a whole number of frames with their
// payload headers.
int PacketSizeFor(int blockAlign) {
  constexpr int kPacketHeader = 16;   // packet header with room for its optional fields
  constexpr int kPayloadHeader = 17;  // per payload in a multiple-payload packet
  constexpr int kTarget = 3200;
  constexpr int kMax = 32768;
  if (blockAlign <= 0) return kTarget;
  const int perFrame = blockAlign + kPayloadHeader;
  const int frames = std::max(1, (kTarget - kPacketHeader + perFrame - 1) / perFrame);
  return std::min(kMax, kPacketHeader + frames * perFrame);
}

struct OutputContextDeleter {
  void operator()(AVFormatContext* c) const {
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
struct FifoDeleter {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

}  // namespace

bool IsWmaFormatOffered(uint32_t bitsPerSecond, uint32_t sampleRate, uint32_t channels) {
  if (channels < 1 || channels > 2 || bitsPerSecond % 1000 != 0) return false;
  const uint32_t kbps = bitsPerSecond / 1000;
  for (const OfferedRange& r : kOffered) {
    if (r.rate != sampleRate) continue;
    const auto& range = channels == 1 ? r.mono : r.stereo;
    return kbps >= range[0] && kbps <= range[1];
  }
  return false;
}

struct WmaFileEncoder::Impl {
  std::unique_ptr<AVFormatContext, OutputContextDeleter> output;
  CodecContextPtr encoder;
  SwrPtr swr;
  std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
  FramePtr frame;
  PacketPtr packet;
  AVStream* stream = nullptr;
  int inputChannels = 0;
  int outputChannels = 0;
  int frameSize = 0;
  int64_t nextPts = 0;
  std::vector<std::vector<float>> planes;
  std::vector<int16_t> carry;  // items of an incomplete input frame
  bool headerWritten = false;
  bool finished = false;
  bool failed = false;

  HRESULT Open(const std::string& path, const WmaEncoderFormat& format);
  HRESULT Convert(const int16_t* items, int frames);
  HRESULT QueuePlanes();
  HRESULT QueueSilence(int frames);
  HRESULT EncodeFrames(bool flushAll);
  HRESULT SendFrame(AVFrame* f);
  HRESULT Finish();
};

HRESULT WmaFileEncoder::Impl::Open(const std::string& path, const WmaEncoderFormat& f) {
  if (f.inputChannels < 1 || f.inputChannels > 2 || f.inputRate < 1 || f.inputRate > kMaxInputRate)
    return NS_E_INVALID_INPUT_FORMAT;
  if (!IsWmaFormatOffered(f.bitsPerSecond, f.outputRate, f.outputChannels)) return NS_E_INVALID_OUTPUT_FORMAT;
  if (!ffmpeg::LoadLibraries()) return HRESULT_MOD_NOT_FOUND;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
  if (!codec) return E_FAIL;

  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "asf", path.c_str()) < 0 || !raw) return E_FAIL;
  output.reset(raw);
  // Metadata is written afterwards through the editor; the muxer's own tag
  // mapping is incomplete.
  output->flags |= AVFMT_FLAG_BITEXACT;
  stream = avformat_new_stream(output.get(), nullptr);
  encoder.reset(avcodec_alloc_context3(codec));
  frame.reset(av_frame_alloc());
  packet.reset(av_packet_alloc());
  if (!stream || !encoder || !frame || !packet) return E_OUTOFMEMORY;

  encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  encoder->sample_rate = static_cast<int>(f.outputRate);
  av_channel_layout_default(&encoder->ch_layout, static_cast<int>(f.outputChannels));
  encoder->bit_rate = f.bitsPerSecond;
  encoder->time_base = AVRational{1, encoder->sample_rate};
  encoder->flags |= AV_CODEC_FLAG_BITEXACT;
  if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(encoder.get(), codec, nullptr) < 0) return NS_E_INVALID_OUTPUT_FORMAT;
  if (avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0) return E_FAIL;
  stream->time_base = encoder->time_base;
  frameSize = encoder->frame_size;
  if (frameSize <= 0) return E_FAIL;

  inputChannels = static_cast<int>(f.inputChannels);
  outputChannels = static_cast<int>(f.outputChannels);
  AVChannelLayout inLayout{};
  av_channel_layout_default(&inLayout, inputChannels);
  SwrContext* swrRaw = nullptr;
  const int swrRc = swr_alloc_set_opts2(&swrRaw, &encoder->ch_layout, AV_SAMPLE_FMT_FLTP, encoder->sample_rate,
                                        &inLayout, AV_SAMPLE_FMT_S16, static_cast<int>(f.inputRate), 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  swr.reset(swrRaw);
  if (swrRc < 0) return E_OUTOFMEMORY;
  // Mono to stereo copies the channel at full level; stereo to mono
  // averages (the resampler's defaults would change the level by 3 dB).
  if (inputChannels != outputChannels) {
    const std::array<double, 2> upmix = {1.0, 1.0};
    const std::array<double, 2> downmix = {0.5, 0.5};
    const bool up = inputChannels == 1;
    if (swr_set_matrix(swr.get(), up ? upmix.data() : downmix.data(), up ? 1 : 2) < 0) return E_FAIL;
  }
  if (swr_init(swr.get()) < 0) return E_FAIL;
  fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, outputChannels, frameSize * 2));
  if (!fifo) return E_OUTOFMEMORY;
  planes.assign(static_cast<std::size_t>(outputChannels), {});

  if (avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return NS_E_FILE_OPEN_FAILED;
  AVDictionary* options = nullptr;
  av_dict_set_int(&options, "packet_size", PacketSizeFor(encoder->block_align), 0);
  const int headerRc = avformat_write_header(output.get(), &options);
  av_dict_free(&options);
  if (headerRc < 0) return E_FAIL;
  headerWritten = true;

  // The wmav2 decoder drops the first frame it decodes, and ASF has no
  // field for the encoder's padding. One frame of silence ahead of the
  // audio is what gets dropped, so the first real sample comes out first.
  return QueueSilence(frameSize);
}

HRESULT WmaFileEncoder::Impl::QueuePlanes() {
  if (planes.empty() || planes[0].empty()) return S_OK;
  std::array<void*, 2> data{};
  for (int c = 0; c < outputChannels; ++c) data[c] = planes[c].data();
  const int n = static_cast<int>(planes[0].size());
  if (av_audio_fifo_write(fifo.get(), data.data(), n) != n) return E_OUTOFMEMORY;
  return EncodeFrames(false);
}

HRESULT WmaFileEncoder::Impl::QueueSilence(int frames) {
  for (auto& p : planes) p.assign(static_cast<std::size_t>(frames), 0.0f);
  return QueuePlanes();
}

// Converts `frames` input frames into the FIFO and encodes what is
// complete; no items drains the resampler.
HRESULT WmaFileEncoder::Impl::Convert(const int16_t* items, int frames) {
  const int capacity = swr_get_out_samples(swr.get(), frames);
  if (capacity < 0) return E_FAIL;
  if (capacity == 0) return S_OK;
  for (auto& p : planes) p.resize(static_cast<std::size_t>(capacity));
  std::array<uint8_t*, 2> out{};
  for (int c = 0; c < outputChannels; ++c) out[c] = reinterpret_cast<uint8_t*>(planes[c].data());
  const uint8_t* in = reinterpret_cast<const uint8_t*>(items);
  const int got = items ? swr_convert(swr.get(), out.data(), capacity, &in, frames)
                        : swr_convert(swr.get(), out.data(), capacity, nullptr, 0);
  if (got < 0) return E_FAIL;
  for (auto& p : planes) p.resize(static_cast<std::size_t>(got));
  return QueuePlanes();
}

HRESULT WmaFileEncoder::Impl::EncodeFrames(bool flushAll) {
  while (av_audio_fifo_size(fifo.get()) >= frameSize || (flushAll && av_audio_fifo_size(fifo.get()) > 0)) {
    av_frame_unref(frame.get());
    frame->nb_samples = frameSize;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = encoder->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
      return E_OUTOFMEMORY;
    // The encoder takes whole frames only: a short last one is padded with
    // silence.
    const int n = std::min(frameSize, av_audio_fifo_size(fifo.get()));
    if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->extended_data), n) != n) return E_FAIL;
    if (n < frameSize)
      av_samples_set_silence(frame->extended_data, n, frameSize - n, outputChannels, AV_SAMPLE_FMT_FLTP);
    frame->pts = nextPts;
    nextPts += frameSize;
    const HRESULT hr = SendFrame(frame.get());
    if (Failed(hr)) return hr;
  }
  return S_OK;
}

HRESULT WmaFileEncoder::Impl::SendFrame(AVFrame* f) {
  if (avcodec_send_frame(encoder.get(), f) < 0) return E_FAIL;
  for (;;) {
    const int rc = avcodec_receive_packet(encoder.get(), packet.get());
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return S_OK;
    if (rc < 0) return E_FAIL;
    av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (av_write_frame(output.get(), packet.get()) < 0) return E_FAIL;
  }
}

HRESULT WmaFileEncoder::Impl::Finish() {
  if (finished) return failed ? E_FAIL : S_OK;
  finished = true;
  HRESULT hr = S_OK;
  if (!failed) {
    hr = Convert(nullptr, 0);
    if (!Failed(hr)) hr = EncodeFrames(true);
    if (!Failed(hr)) hr = SendFrame(nullptr);
  }
  if (headerWritten && av_write_trailer(output.get()) < 0 && !Failed(hr)) hr = E_FAIL;
  if (output && output->pb && avio_closep(&output->pb) < 0 && !Failed(hr)) hr = E_FAIL;
  failed = failed || Failed(hr);
  return hr;
}

WmaFileEncoder::WmaFileEncoder() = default;

WmaFileEncoder::~WmaFileEncoder() {
  if (impl_) impl_->Finish();
}

HRESULT WmaFileEncoder::Open(const std::string& path, const WmaEncoderFormat& format) {
  if (impl_) return NS_E_INVALID_REQUEST;
  auto impl = std::make_unique<Impl>();
  const HRESULT hr = impl->Open(path, format);
  if (Failed(hr)) {
    // A file that got created but never received a header is not a WMA file.
    const bool created = impl->output && impl->output->pb;
    impl->headerWritten = false;
    impl->finished = true;
    impl.reset();
    if (created) std::remove(path.c_str());
    return hr;
  }
  impl_ = std::move(impl);
  return S_OK;
}

HRESULT WmaFileEncoder::Write(const int16_t* items, std::size_t count) {
  if (!impl_ || impl_->finished) return NS_E_INVALID_REQUEST;
  if (impl_->failed) return E_FAIL;
  auto& carry = impl_->carry;
  const std::size_t channels = static_cast<std::size_t>(impl_->inputChannels);
  HRESULT hr = S_OK;
  // Complete a frame left over from the last call first.
  if (!carry.empty()) {
    while (count > 0 && carry.size() < channels) {
      carry.push_back(*items++);
      --count;
    }
    if (carry.size() < channels) return S_OK;
    hr = impl_->Convert(carry.data(), 1);
    carry.clear();
  }
  const std::size_t frames = count / channels;
  constexpr std::size_t kSlice = 1 << 16;
  for (std::size_t done = 0; done < frames && !Failed(hr); done += kSlice)
    hr = impl_->Convert(items + done * channels, static_cast<int>(std::min(kSlice, frames - done)));
  carry.assign(items + frames * channels, items + count);
  if (Failed(hr)) impl_->failed = true;
  return hr;
}

HRESULT WmaFileEncoder::Finish() { return impl_ ? impl_->Finish() : NS_E_INVALID_REQUEST; }

bool WmaFileEncoder::isOpen() const { return impl_ && !impl_->finished; }

int WmaFileEncoder::frameSize() const { return impl_ ? impl_->frameSize : 0; }

}  // namespace quaverly::wm
