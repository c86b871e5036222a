/*
 * Encodes integer PCM to constant-bitrate MP3. FloatConverter brings the input to the encoder's
 * rate and channel count as planar float, and LAME turns that into frames which go out as they
 * become ready. Run sets up both stages from the negotiated types, Receive feeds them, and the end
 * of the stream or Stop drains them exactly once. The output is either MP3 audio or a byte stream;
 * only the latter gets an Info frame, written over the start after the drain.
 */
#include "Mp3Compressor.h"

#include <cstdlib>

#include "ffmpeg/Libraries.h"

namespace quaverly::mediagraph {

void WaveLayout(const WaveFormat& wave, AVChannelLayout* layout) {
  if (wave.formatTag == kWaveFormatExtensible && wave.extra.size() >= 6) {
    uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) mask |= static_cast<uint64_t>(wave.extra[2 + i]) << (8 * i);
    // The mask counts only if it names as many speakers as there are channels: 3F 00 00 00 reads
    // as 0x3F, six bits, and fits 6 channels. A zero or mismatched mask falls back to the default
    // layout for the count.
    if (mask && av_popcount64(mask) == wave.channels && av_channel_layout_from_mask(layout, mask) == 0) return;
  }
  av_channel_layout_default(layout, wave.channels);
}

bool FloatConverter::Open(const WaveFormat& in, int outRate, int outChannels) {
  // The libraries have to be loaded before the first FFmpeg call below.
  if (!ffmpeg::LoadLibraries()) return false;
  inBits_ = in.bitsPerSample;
  inChannels_ = in.channels;
  inRate_ = static_cast<int>(in.sampleRate);
  outRate_ = outRate;
  // 24-bit input is opened as 32-bit because Convert widens it.
  AVSampleFormat inFormat = inBits_ == 8 ? AV_SAMPLE_FMT_U8 : inBits_ == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
  AVChannelLayout inLayout, outLayout;
  WaveLayout(in, &inLayout);
  av_channel_layout_default(&outLayout, outChannels);
  SwrContext* s = nullptr;
  const bool ok = swr_alloc_set_opts2(&s, &outLayout, AV_SAMPLE_FMT_FLTP, outRate, &inLayout, inFormat, inRate_, 0,
                                      nullptr) == 0 &&
                  swr_init(s) == 0;
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  // Takes ownership even when initialisation failed, so the context is freed either way.
  swr_.reset(s);
  return ok;
}

// Makes room for what `frames` new input frames plus those held in the resampler can yield. The
// plane pointers are set again each time because resizing may move the buffers.
int FloatConverter::Reserve(int64_t frames) {
  const int64_t capacity = swr_get_out_samples(swr_.get(), static_cast<int>(frames));
  if (capacity < 0) return -1;
  for (auto& plane : out_) plane.resize(static_cast<size_t>(capacity) + 1);
  planes_[0] = out_[0].data();
  planes_[1] = out_[1].data();
  return static_cast<int>(capacity);
}

// Returns the frames written per channel, or a negative value on failure. The planes are
// overwritten by the next Convert or Flush.
int FloatConverter::Convert(const uint8_t* data, int64_t frames) {
  const uint8_t* in = data;
  if (inBits_ == 24) {
    // Widen to 32-bit: swresample has no packed 24-bit format.
    const size_t n = static_cast<size_t>(frames) * inChannels_;
    widened_.resize(n * 4);
    // The three bytes become the upper ones of a little-endian 32-bit sample: 56 34 12 turns into
    // 00 56 34 12, or 0x12345600, which keeps the level relative to full scale.
    for (size_t i = 0; i < n; ++i) {
      widened_[i * 4] = 0;
      widened_[i * 4 + 1] = data[i * 3];
      widened_[i * 4 + 2] = data[i * 3 + 1];
      widened_[i * 4 + 3] = data[i * 3 + 2];
    }
    in = widened_.data();
  }
  const int capacity = Reserve(frames);
  if (capacity < 0) return -1;
  return swr_convert(swr_.get(), reinterpret_cast<uint8_t**>(planes_), capacity, &in, static_cast<int>(frames));
}

int FloatConverter::Flush() {
  const int capacity = Reserve(0);
  if (capacity <= 0) return capacity;
  // Null input tells swresample to hand out the frames it still holds back.
  return swr_convert(swr_.get(), reinterpret_cast<uint8_t**>(planes_), capacity, nullptr, 0);
}

int Mp3Compressor::NearestMp3Rate(int rate) {
  static constexpr int kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  int best = kRates[0];
  for (int r : kRates)
    if (std::abs(r - rate) < std::abs(best - rate)) best = r;
  return best;
}

Mp3Compressor::Mp3Compressor() : Filter("MPEG Layer-3") {
  AddPin(PinDirection::kInput, "XForm In");
  AddPin(PinDirection::kOutput, "XForm Out");
}

HRESULT Mp3Compressor::CheckInput(const Pin&, const MediaType& type) {
  if (type.major != MajorType::kAudio || type.sub != SubType::kPcm) return VFW_E_TYPE_NOT_ACCEPTED;
  const int bits = type.wave.bitsPerSample;
  if (type.wave.channels == 0 || type.wave.sampleRate == 0) return VFW_E_TYPE_NOT_ACCEPTED;
  // These are the sample widths that FloatConverter handles.
  return bits == 8 || bits == 16 || bits == 24 || bits == 32 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

Mp3Compressor::LamePtr Mp3Compressor::MakeLame(int rate, int channels, bool infoFrame) {
  LamePtr lame(lame_init());
  if (!lame) return nullptr;
  lame_set_in_samplerate(lame.get(), rate);
  // Equal input and output rates keep LAME from resampling; the converter has done it already.
  lame_set_out_samplerate(lame.get(), rate);
  lame_set_num_channels(lame.get(), channels);
  lame_set_mode(lame.get(), channels == 1 ? MONO : JOINT_STEREO);
  lame_set_brate(lame.get(), kBitrate);
  lame_set_VBR(lame.get(), vbr_off);
  // Inside a RIFF file there is no room for the Info frame, which is
  // rewritten at the start once the length is known.
  lame_set_bWriteVbrTag(lame.get(), infoFrame ? 1 : 0);
  // The settings take effect here, so they must all come before this call.
  if (lame_init_params(lame.get()) < 0) return nullptr;
  return lame;
}

// Offers nothing until the input is connected, since rate and channels derive from it. More than
// two channels are offered as stereo.
std::vector<MediaType> Mp3Compressor::ProposedTypes(const Pin&) const {
  const Pin* in = PinAt(PinDirection::kInput, 0);
  if (!in->IsConnected()) return {};
  const WaveFormat& source = in->ConnectionType().wave;
  const int rate = NearestMp3Rate(static_cast<int>(source.sampleRate));
  const int channels = source.channels == 1 ? 1 : 2;
  // This encoder exists only to learn the delay for the format's extra bytes.
  LamePtr probe = MakeLame(rate, channels, false);
  if (!probe) return {};
  MediaType t;
  t.major = MajorType::kAudio;
  t.sub = SubType::kMp3;
  WaveFormat& w = t.wave;
  w.formatTag = kWaveFormatMpegLayer3;
  w.channels = static_cast<uint16_t>(channels);
  w.sampleRate = static_cast<uint32_t>(rate);
  w.avgBytesPerSec = kBitrate * 1000 / 8;
  w.blockAlign = 1;
  w.bitsPerSample = 0;
  // MPEGLAYER3WAVEFORMAT: id MPEG, ISO padding, frame size, one frame a block, encoder delay.
  const int samplesPerFrame = rate >= 32000 ? 1152 : 576;
  // The third field is the frame size in bytes, rounded down: at 44100 Hz and a bitrate of 128 it
  // would be 144 * 128000 / 44100 = 417.
  const uint16_t fields[] = {1, 0, 0, static_cast<uint16_t>(samplesPerFrame / 8 * kBitrate * 1000 / rate), 1,
                             static_cast<uint16_t>(lame_get_encoder_delay(probe.get()))};
  for (uint16_t f : fields) w.extra.push_back(f & 0xFF), w.extra.push_back(f >> 8);
  // The byte-stream offer keeps the wave format, from which Run reads rate and channels in either
  // case.
  MediaType file = t;
  file.major = MajorType::kStream;
  file.sub = SubType::kByteStream;
  return {t, file};
}

HRESULT Mp3Compressor::Run() {
  const Pin* in = PinAt(PinDirection::kInput, 0);
  const Pin* out = PinAt(PinDirection::kOutput, 0);
  if (!in->IsConnected() || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  const WaveFormat& target = out->ConnectionType().wave;
  fileStream_ = out->ConnectionType().major == MajorType::kStream;
  written_ = 0;
  lame_ = MakeLame(static_cast<int>(target.sampleRate), target.channels, fileStream_);
  if (!lame_) return E_FAIL;
  if (!converter_.Open(in->ConnectionType().wave, static_cast<int>(target.sampleRate), target.channels)) return E_FAIL;
  // Cleared last, once encoder and converter are both ready for Receive.
  flushed_ = false;
  return S_OK;
}

HRESULT Mp3Compressor::Encode(int frames) {
  if (frames < 0) return E_FAIL;
  if (frames == 0) return S_OK;
  // LAME's documented worst case, 1.25 bytes per sample plus 7200: 1152 frames need 8640 bytes.
  mp3_.resize(static_cast<size_t>(frames) * 5 / 4 + 7200);
  float* const* planes = converter_.Planes();
  // Mono has no second plane of its own to encode, so the first one is passed twice.
  const float* right = lame_get_num_channels(lame_.get()) == 2 ? planes[1] : planes[0];
  const int n = lame_encode_buffer_ieee_float(lame_.get(), planes[0], right, frames, mp3_.data(),
                                              static_cast<int>(mp3_.size()));
  return DeliverFrames(n);
}

HRESULT Mp3Compressor::DeliverFrames(int bytes) {
  if (bytes < 0) return E_FAIL;
  // Normal while LAME is still collecting input for a whole frame.
  if (bytes == 0) return S_OK;
  MediaSample s;
  s.data = mp3_.data();
  s.size = static_cast<size_t>(bytes);
  // This is a byte offset, not a time, as a byte-stream receiver expects. The data lies in mp3_,
  // which the next encode overwrites, so the receiver must use or copy it before returning.
  s.time = written_;
  written_ += bytes;
  return PinAt(PinDirection::kOutput, 0)->Deliver(s);
}

// Overwrites the placeholder frame at the start with the real Info frame:
// frame count, seek table and the encoder delay and padding for gapless decoding.
HRESULT Mp3Compressor::WriteInfoFrame() {
  if (!fileStream_ || written_ == 0) return S_OK;
  std::vector<uint8_t> frame(2880);
  const size_t size = lame_get_lametag_frame(lame_.get(), frame.data(), frame.size());
  // Zero means there is no frame, and a larger size that the buffer is too small. Either way the
  // file keeps its placeholder and the run does not fail.
  if (size == 0 || size > frame.size()) return S_OK;
  MediaSample s;
  s.data = frame.data();
  s.size = size;
  s.time = 0;
  return PinAt(PinDirection::kOutput, 0)->Deliver(s);
}

HRESULT Mp3Compressor::Receive(const Pin&, const MediaSample& sample) {
  // Data after the end, or outside a run, is refused.
  if (!lame_ || flushed_) return E_UNEXPECTED;
  if (sample.frames <= 0) return S_OK;
  return Encode(converter_.Convert(sample.data, sample.frames));
}

HRESULT Mp3Compressor::Flush() {
  if (flushed_ || !lame_) return S_OK;
  // Set before the work, so that Stop does not repeat a drain which EndOfStream finished or
  // failed.
  flushed_ = true;
  // The order matters: the converter's tail must enter the encoder before LAME is flushed, and the
  // Info frame is complete only after that.
  const HRESULT hr = Encode(converter_.Flush());
  if (Failed(hr)) return hr;
  mp3_.resize(7200);
  const HRESULT flushed = DeliverFrames(lame_encode_flush(lame_.get(), mp3_.data(), static_cast<int>(mp3_.size())));
  if (Failed(flushed)) return flushed;
  return WriteInfoFrame();
}

HRESULT Mp3Compressor::EndOfStream(const Pin&) {
  const HRESULT hr = Flush();
  // Downstream hears of the end only once the tail has been delivered.
  if (Failed(hr)) return hr;
  return DeliverEndOfStreamDownstream();
}

// After an abort the frames still inside the encoder go out too.
HRESULT Mp3Compressor::Stop() {
  const HRESULT hr = Flush();
  // Released even if the drain failed; a later Receive then gets E_UNEXPECTED.
  lame_.reset();
  return hr;
}

}  // namespace quaverly::mediagraph
