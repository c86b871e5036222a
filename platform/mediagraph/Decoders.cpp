/*
 * Turns compressed packets into PCM blocks or video frames and passes on those inside the graph's
 * range. The shared base opens the codec, sends it one packet at a time and drains it after each,
 * handing every decoded frame to the subclass's OnFrame. At the end of the stream it drains what
 * the codec still holds before it tells the filters downstream. Audio places its blocks by
 * counting samples from the first timestamp, while video uses each frame's own timestamp. Samples
 * passed downstream point into memory that the next frame reuses, so they hold only for the
 * duration of Deliver.
 */
#include "Decoders.h"

#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

namespace quaverly::mediagraph {
bool DecoderFilter::Open(const AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return false;
  codec_.reset(avcodec_alloc_context3(codec));
  frame_.reset(av_frame_alloc());
  if (!codec_ || !frame_ || avcodec_parameters_to_context(codec_.get(), stream->codecpar) < 0) return false;
  // Gives the codec the unit of the packet timestamps, so frame times can be read in the stream's
  // time base, the one startTs_ is kept in.
  codec_->pkt_timebase = stream->time_base;
  // Decoders that can work on several frames at once do so, beside the encoder.
  codec_->thread_count = 0;
  if (avcodec_open2(codec_.get(), codec, nullptr) < 0) return false;
  startTs_ = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  timeBase_ = stream->time_base;
  AddPin(PinDirection::kInput, "In");
  AddPin(PinDirection::kOutput, "Out");
  return true;
}

// Accepts only the codec this filter was opened for, so it needs a successful Open first; the
// Create functions return no filter without one.
HRESULT DecoderFilter::CheckInput(const Pin&, const MediaType& type) {
  if (type.major != major_ || type.sub != SubType::kCompressed || !type.codecpar) return VFW_E_TYPE_NOT_ACCEPTED;
  return type.codecpar->codec_id == codec_->codec_id ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Flushing also takes the codec out of the drained state that EndOfStream leaves, without which a
// second run would have its packets refused.
HRESULT DecoderFilter::Run() {
  avcodec_flush_buffers(codec_.get());
  return S_OK;
}

HRESULT DecoderFilter::Receive(const Pin&, const MediaSample& sample) {
  if (!sample.packet) return E_POINTER;
  const int rc = avcodec_send_packet(codec_.get(), sample.packet);
  // A damaged packet is skipped, as a player would.
  if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) return E_FAIL;
  return Drain();
}

HRESULT DecoderFilter::EndOfStream(const Pin&) {
  // A null packet switches the codec to draining: it takes no more input and gives out its delayed
  // frames until AVERROR_EOF ends Drain.
  avcodec_send_packet(codec_.get(), nullptr);
  const HRESULT hr = Drain();
  if (Failed(hr)) return hr;
  return DeliverEndOfStreamDownstream();
}

// One packet can yield no frame, one or several, so this loops until the codec asks for more input
// or reports its end. The one frame_ object is reused, hence the unref after each OnFrame, before
// a failure is returned.
HRESULT DecoderFilter::Drain() {
  for (;;) {
    const int rc = avcodec_receive_frame(codec_.get(), frame_.get());
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return S_OK;
    if (rc == AVERROR_INVALIDDATA) continue;
    if (rc < 0) return E_FAIL;
    const HRESULT hr = OnFrame(*frame_);
    av_frame_unref(frame_.get());
    if (Failed(hr)) return hr;
  }
}

std::unique_ptr<AudioDecoder> AudioDecoder::Create(const AVStream* stream) {
  std::unique_ptr<AudioDecoder> d(new AudioDecoder());
  if (!d->Open(stream)) return nullptr;
  const AVCodecContext* ctx = d->codec_.get();
  if (ctx->ch_layout.nb_channels <= 0 || ctx->sample_rate <= 0) return nullptr;
  AVSampleFormat fmt = ctx->sample_fmt;
  if (fmt == AV_SAMPLE_FMT_NONE) fmt = static_cast<AVSampleFormat>(stream->codecpar->format);
  const int rawBits = ctx->bits_per_raw_sample ? ctx->bits_per_raw_sample : stream->codecpar->bits_per_raw_sample;
  // The packed form of the format decides the output size, so planar and interleaved variants are
  // treated alike. For 32-bit samples the raw bit count chooses between 24 and 32: a raw count of
  // 20 or 24 gives 24, while 0 (unknown), 16 or 32 gives 32.
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8: d->packedFormat_ = AV_SAMPLE_FMT_U8, d->bits_ = 8; break;
    case AV_SAMPLE_FMT_S32:
      d->packedFormat_ = AV_SAMPLE_FMT_S32;
      d->bits_ = rawBits > 16 && rawBits <= 24 ? 24 : 32;
      break;
    default: d->packedFormat_ = AV_SAMPLE_FMT_S16, d->bits_ = 16; break;
  }
  d->bytesPerSample_ = d->bits_ / 8;
  // Speaker mask for the wave format. A layout without a native mask gets the default one for its
  // channel count, and the mask stays 0 if that has none either.
  uint64_t mask = 0;
  if (ctx->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
    mask = ctx->ch_layout.u.mask;
  } else {
    AVChannelLayout def;
    av_channel_layout_default(&def, ctx->ch_layout.nb_channels);
    if (def.order == AV_CHANNEL_ORDER_NATIVE) mask = def.u.mask;
    av_channel_layout_uninit(&def);
  }
  d->outType_.major = MajorType::kAudio;
  d->outType_.sub = SubType::kPcm;
  d->outType_.wave = PcmWaveFormat(ctx->sample_rate, ctx->ch_layout.nb_channels, d->bits_, mask);
  return d;
}

HRESULT AudioDecoder::Run() {
  // Marks the position as unknown, so the first frame of the new run sets it from its timestamp
  // instead of continuing the last run's count.
  nextSample_ = INT64_MIN;
  return DecoderFilter::Run();
}

HRESULT AudioDecoder::OnFrame(const AVFrame& frame) {
  const int rate = static_cast<int>(outType_.wave.sampleRate);
  const int channels = outType_.wave.channels;
  // The output type is fixed once negotiated, so a change of rate or channel count in mid-stream
  // ends in an error.
  if (frame.sample_rate != rate || frame.ch_layout.nb_channels != channels) return VFW_E_UNSUPPORTED_STREAM;
  // The converter is built at the first frame and again whenever the sample format changes. Rate
  // and layout are the same on both sides, so it changes only format and interleaving, and the
  // sample count stays as it was.
  if (frame.format != swrFormat_) {
    SwrContext* s = nullptr;
    AVChannelLayout layout{};
    if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0) return E_OUTOFMEMORY;
    const bool ok = swr_alloc_set_opts2(&s, &layout, packedFormat_, rate, &layout,
                                        static_cast<AVSampleFormat>(frame.format), rate, 0, nullptr) == 0 &&
                    swr_init(s) == 0;
    av_channel_layout_uninit(&layout);
    if (!ok) {
      swr_free(&s);
      return E_FAIL;
    }
    swr_.reset(s);
    swrFormat_ = frame.format;
  }
  // Only the first frame's timestamp is used; later positions come from adding up sample counts,
  // so rounding in timestamps makes no gaps or overlaps. A missing timestamp counts as 0.
  if (nextSample_ == INT64_MIN) {
    const int64_t ts = frame.best_effort_timestamp;
    nextSample_ = ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts - startTs_, timeBase_, AVRational{1, rate});
  }
  const int64_t first = nextSample_;
  nextSample_ += frame.nb_samples;

  const int containerBytes = av_get_bytes_per_sample(packedFormat_);
  buffer_.resize(static_cast<size_t>(frame.nb_samples) * channels * containerBytes);
  uint8_t* out = buffer_.data();
  const int got = swr_convert(swr_.get(), &out, frame.nb_samples, const_cast<const uint8_t**>(frame.extended_data),
                              frame.nb_samples);
  if (got < 0) return E_FAIL;
  size_t frameBytes = static_cast<size_t>(channels) * containerBytes;
  if (bits_ == 24) {
    // Keep the top three bytes of each little-endian 32-bit sample.
    const size_t n = static_cast<size_t>(got) * channels;
    for (size_t i = 0; i < n; ++i) std::memmove(&buffer_[i * 3], &buffer_[i * 4 + 1], 3);
    frameBytes = static_cast<size_t>(channels) * 3;
  }

  // Cut to the range.
  int64_t from = first, to = first + got;
  // Range limits are turned into sample positions. At 44100 Hz a start of half a second is sample
  // 22050; a block of 1024 samples from 21504 ends at 22528, so 546 are skipped and 478 delivered.
  // In 24-bit stereo the data pointer moves on by 546 * 6 = 3276 bytes. The open end is tested
  // separately and never rescaled.
  Graph& graph = *GetGraph();
  const int64_t start = graph.RangeStart(), stop = graph.RangeStop();
  if (start > 0 || stop != kOpenEnd) {
    from = std::max(from, av_rescale(start, rate, kUnitsPerSecond));
    if (stop != kOpenEnd) to = std::min(to, av_rescale(stop, rate, kUnitsPerSecond));
  }
  if (to > from) {
    MediaSample s;
    s.data = buffer_.data() + static_cast<size_t>(from - first) * frameBytes;
    s.frames = to - from;
    s.size = static_cast<size_t>(s.frames) * frameBytes;
    s.time = av_rescale(from, kUnitsPerSecond, rate);
    const HRESULT hr = PinAt(PinDirection::kOutput, 0)->Deliver(s);
    if (Failed(hr)) return hr;
    graph.CountAudioFrames(s.frames);
  }
  // The end of the block is reported even if the range cut all of it, so the position moves on
  // while samples are being skipped.
  graph.ReportPosition(av_rescale(first + got, kUnitsPerSecond, rate));
  return S_OK;
}

std::unique_ptr<VideoDecoder> VideoDecoder::Create(const AVStream* stream) {
  std::unique_ptr<VideoDecoder> d(new VideoDecoder());
  if (!d->Open(stream)) return nullptr;
  const AVCodecContext* ctx = d->codec_.get();
  if (ctx->width <= 0 || ctx->height <= 0) return nullptr;
  d->outType_.major = MajorType::kVideo;
  d->outType_.sub = SubType::kRawVideo;
  d->outType_.width = ctx->width;
  d->outType_.height = ctx->height;
  d->outType_.pixelFormat = ctx->pix_fmt;
  // The average rate is preferred, then the stream's base rate, then 25 frames per second, so the
  // output type always has a usable fraction.
  AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
  d->outType_.frameRateNum = rate.num;
  d->outType_.frameRateDen = rate.den;
  return d;
}

HRESULT VideoDecoder::OnFrame(const AVFrame& frame) {
  Graph& graph = *GetGraph();
  const int64_t ts = frame.best_effort_timestamp;
  const int64_t time = ts == AV_NOPTS_VALUE ? 0 : ToUnits(ts - startTs_, timeBase_);
  // Frames outside the range, or of another shape than was negotiated, are left out.
  if (time < graph.RangeStart() || time >= graph.RangeStop() || frame.format != outType_.pixelFormat ||
      frame.width != outType_.width || frame.height != outType_.height)
    return S_OK;
  MediaSample s;
  // The frame is lent, not copied: Drain unreferences it as soon as this returns.
  s.frame = &frame;
  s.time = time;
  graph.ReportPosition(time);
  return PinAt(PinDirection::kOutput, 0)->Deliver(s);
}

}  // namespace quaverly::mediagraph
