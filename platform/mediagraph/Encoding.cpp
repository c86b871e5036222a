/*
 * Encodes PCM and raw frames through FFmpeg and writes the packets into a container held in a file
 * or passed to a byte sink. The encoders push packets to a callback as they become ready, and
 * Flush must come last to get those still held back. A muxer is used in the order open, AddStream,
 * Begin, Write, Finish; Finish writes the trailer, while destruction alone just releases the
 * resources. A sink's own error code is kept aside, because FFmpeg's callbacks can't carry it, and
 * is returned in place of the general failure.
 */
#include "Encoding.h"

#include "ffmpeg/Libraries.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace quaverly::mediagraph {
namespace {

// Hands every packet the encoder has ready to the sink.
HRESULT ReceivePackets(AVCodecContext& codec, AVPacket& packet, const PacketSink& sink) {
  // EAGAIN means the encoder wants more input and EOF that it is fully flushed; both end the loop
  // normally. The packet is reused, so it is unreferenced after each sink call, even a failed one.
  for (;;) {
    const int rc = avcodec_receive_packet(&codec, &packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return S_OK;
    if (rc < 0) return E_FAIL;
    const HRESULT hr = sink(&packet, codec);
    av_packet_unref(&packet);
    if (Failed(hr)) return hr;
  }
}

// A context for the named encoder, with a frame and a packet to go with it.
HRESULT AllocateEncoder(const char* codecName, const AVCodec*& codec, CodecContextPtr& context, FramePtr& frame,
                        PacketPtr& packet) {
  // The libraries must be loaded before the first FFmpeg call below.
  if (!ffmpeg::LoadLibraries()) return HRESULT_MOD_NOT_FOUND;
  codec = avcodec_find_encoder_by_name(codecName);
  if (!codec) return REGDB_E_CLASSNOTREG;
  context.reset(avcodec_alloc_context3(codec));
  frame.reset(av_frame_alloc());
  packet.reset(av_packet_alloc());
  if (!context || !frame || !packet) return E_OUTOFMEMORY;
  // Bit-exact mode keeps library version text out of the stream.
  context->flags |= AV_CODEC_FLAG_BITEXACT;
  return S_OK;
}

}  // namespace

HRESULT AudioEncoder::Open(const char* codecName, int rate, int channels, int bitrate, const WaveFormat& input,
                           bool padFirstFrame) {
  const AVCodec* codec = nullptr;
  const HRESULT hr = AllocateEncoder(codecName, codec, codec_, frame_, packet_);
  if (Failed(hr)) return hr;
  codec_->sample_rate = rate;
  codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  codec_->bit_rate = bitrate;
  // One tick per sample, so pts_ is simply the number of samples sent so far.
  codec_->time_base = AVRational{1, rate};
  av_channel_layout_default(&codec_->ch_layout, channels);
  if (avcodec_open2(codec_.get(), codec, nullptr) < 0) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!converter_.Open(input, rate, channels)) return E_FAIL;
  // The queue evens out block sizes between converter and encoder. 4096 samples is only its first
  // size; a write enlarges it when needed.
  fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, 4096));
  if (!fifo_) return E_OUTOFMEMORY;
  pts_ = 0;
  // The frame size is known only once the encoder is open. The silence takes the first timestamps:
  // with a frame size of 2048, the first real sample gets pts 2048.
  if (padFirstFrame && codec_->frame_size > 0) {
    std::vector<float> silence(static_cast<size_t>(codec_->frame_size), 0.0f);
    void* planes[2] = {silence.data(), silence.data()};
    if (av_audio_fifo_write(fifo_.get(), planes, codec_->frame_size) < codec_->frame_size) return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT AudioEncoder::Receive(const PacketSink& sink) { return ReceivePackets(*codec_, *packet_, sink); }

// Sends whole frames from the queue, and with all set also the short remainder. With a frame size
// of 1152 and 2500 samples queued, two frames go out and 196 samples wait for the next call or the
// flush. Encoders that report no fixed size get 1024 at a time.
HRESULT AudioEncoder::EncodeFrames(bool all, const PacketSink& sink) {
  const int frameSize = codec_->frame_size > 0 ? codec_->frame_size : 1024;
  while (av_audio_fifo_size(fifo_.get()) >= frameSize || (all && av_audio_fifo_size(fifo_.get()) > 0)) {
    const int n = std::min(frameSize, av_audio_fifo_size(fifo_.get()));
    av_frame_unref(frame_.get());
    frame_->nb_samples = n;
    frame_->format = codec_->sample_fmt;
    frame_->sample_rate = codec_->sample_rate;
    if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0) return E_OUTOFMEMORY;
    // Each frame gets a new buffer, since the encoder may still hold a reference to the previous
    // one.
    if (av_frame_get_buffer(frame_.get(), 0) < 0) return E_OUTOFMEMORY;
    if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), n) < n) return E_FAIL;
    frame_->pts = pts_;
    pts_ += n;
    if (avcodec_send_frame(codec_.get(), frame_.get()) < 0) return E_FAIL;
    const HRESULT hr = Receive(sink);
    if (Failed(hr)) return hr;
  }
  return S_OK;
}

HRESULT AudioEncoder::Write(const MediaSample& sample, const PacketSink& sink) {
  if (sample.frames <= 0) return S_OK;
  // A result of 0 is no error: the converter may keep samples back until a later call or its
  // flush.
  const int n = converter_.Convert(sample.data, sample.frames);
  if (n < 0) return E_FAIL;
  if (n > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(const_cast<float**>(converter_.Planes())), n) < n)
    return E_OUTOFMEMORY;
  return EncodeFrames(false, sink);
}

// The stages are emptied in the order the data takes: converter, queue, encoder. The null frame
// then starts the encoder's draining, after which it accepts no more input.
HRESULT AudioEncoder::Flush(const PacketSink& sink) {
  const int n = converter_.Flush();
  if (n > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(const_cast<float**>(converter_.Planes())), n) < n)
    return E_OUTOFMEMORY;
  HRESULT hr = EncodeFrames(true, sink);
  if (Failed(hr)) return hr;
  if (avcodec_send_frame(codec_.get(), nullptr) < 0) return E_FAIL;
  return Receive(sink);
}

HRESULT VideoEncoder::Open(const char* codecName, int width, int height, int pixelFormat, AVRational frameRate,
                           int bitrate, int keyFrameInterval) {
  const AVCodec* codec = nullptr;
  const HRESULT hr = AllocateEncoder(codecName, codec, codec_, frame_, packet_);
  if (Failed(hr)) return hr;
  codec_->width = width;
  codec_->height = height;
  codec_->pix_fmt = static_cast<AVPixelFormat>(pixelFormat);
  // One tick per frame, the inverse of the frame rate.
  codec_->time_base = av_inv_q(frameRate);
  codec_->framerate = frameRate;
  codec_->bit_rate = bitrate;
  codec_->gop_size = std::max(1, keyFrameInterval);
  if (avcodec_open2(codec_.get(), codec, nullptr) < 0) return VFW_E_TYPE_NOT_ACCEPTED;
  lastPts_ = INT64_MIN;
  return S_OK;
}

HRESULT VideoEncoder::Receive(const PacketSink& sink) { return ReceivePackets(*codec_, *packet_, sink); }

HRESULT VideoEncoder::Write(const AVFrame& frame, int64_t time, const PacketSink& sink) {
  // Frame times are rounded to output ticks, and each pts must be above the last. At 25 frames per
  // second a tick is 40 ms, so frames at 40 and 50 ms both become pts 1 and the second is left
  // out.
  int64_t pts = av_rescale_q(time, AVRational{1, static_cast<int>(kUnitsPerSecond)}, codec_->time_base);
  if (pts <= lastPts_) return S_OK;  // more frames than the output rate holds: drop
  lastPts_ = pts;
  // A new reference shares the picture data but has its own fields, so the caller's const frame
  // keeps its pts and picture type.
  if (av_frame_ref(frame_.get(), &frame) < 0) return E_OUTOFMEMORY;
  frame_->pts = pts;
  // Clears the type left by the decoder, so the encoder chooses its own key frames.
  frame_->pict_type = AV_PICTURE_TYPE_NONE;
  const int rc = avcodec_send_frame(codec_.get(), frame_.get());
  av_frame_unref(frame_.get());
  if (rc < 0) return E_FAIL;
  return Receive(sink);
}

HRESULT VideoEncoder::Flush(const PacketSink& sink) {
  if (avcodec_send_frame(codec_.get(), nullptr) < 0) return E_FAIL;
  return Receive(sink);
}

Muxer::~Muxer() { Close(); }

// Releases everything without writing a trailer, and may be called again at no cost. Freeing the
// format context doesn't close its I/O, so a file is closed first. The custom buffer is freed
// through customIo_, since FFmpeg may have replaced the one first allocated.
void Muxer::Close() {
  if (context_) {
    if (ownsFile_) avio_closep(&context_->pb);
    avformat_free_context(context_);
    context_ = nullptr;
  }
  if (customIo_) {
    av_freep(&customIo_->buffer);
    avio_context_free(&customIo_);
  }
  ownsFile_ = begun_ = false;
}

HRESULT Muxer::OpenFile(const char* formatName, const std::string& path) {
  Close();
  if (!ffmpeg::LoadLibraries()) return HRESULT_MOD_NOT_FOUND;
  if (avformat_alloc_output_context2(&context_, nullptr, formatName, nullptr) < 0) return REGDB_E_CLASSNOTREG;
  if (avio_open(&context_->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
    Close();
    return static_cast<HRESULT>(0x80070005);  // access denied
  }
  ownsFile_ = true;
  context_->flags |= AVFMT_FLAG_BITEXACT;
  return S_OK;
}

int Muxer::WriteCallback(void* opaque, uint8_t* data, int size) {
  auto* self = static_cast<Muxer*>(opaque);
  // The sink gets the offset with the bytes, because the muxer goes back to fill in header fields.
  // After 1044 bytes, a 4-byte write at offset 4 leaves position_ at 8 and size_ at 1044.
  const HRESULT hr = self->sink_(self->position_, data, static_cast<size_t>(size));
  if (Failed(hr)) {
    self->sinkResult_ = hr;
    return AVERROR(EIO);
  }
  self->position_ += size;
  self->size_ = std::max(self->size_, self->position_);
  return size;
}

int64_t Muxer::SeekCallback(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<Muxer*>(opaque);
  // The force flag is only a hint and is masked off. A size query leaves the position alone, and a
  // seek just changes the offset that the next write passes to the sink.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return self->size_;
    case SEEK_SET: self->position_ = offset; break;
    case SEEK_CUR: self->position_ += offset; break;
    case SEEK_END: self->position_ = self->size_ + offset; break;
    default: return AVERROR(EINVAL);
  }
  return self->position_;
}

HRESULT Muxer::OpenSink(const char* formatName, ByteSink sink) {
  Close();
  if (!ffmpeg::LoadLibraries()) return HRESULT_MOD_NOT_FOUND;
  if (avformat_alloc_output_context2(&context_, nullptr, formatName, nullptr) < 0) return REGDB_E_CLASSNOTREG;
  constexpr int kBufferSize = 64 * 1024;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (!buffer) return E_OUTOFMEMORY;
  // The callbacks receive this, so the muxer must stay at the same address while the sink is open.
  customIo_ = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &Muxer::WriteCallback, &Muxer::SeekCallback);
  if (!customIo_) {
    av_free(buffer);
    return E_OUTOFMEMORY;
  }
  customIo_->seekable = AVIO_SEEKABLE_NORMAL;
  context_->pb = customIo_;
  context_->flags |= AVFMT_FLAG_BITEXACT;
  sink_ = std::move(sink);
  sinkResult_ = S_OK;
  position_ = size_ = 0;
  return S_OK;
}

int Muxer::AddStream(const AVCodecContext& codec) {
  AVStream* st = avformat_new_stream(context_, nullptr);
  if (!st || avcodec_parameters_from_context(st->codecpar, &codec) < 0) return -1;
  // Only a request: the container may choose another time base when the header is written, which
  // is why Write reads it back from the stream.
  st->time_base = codec.time_base;
  return st->index;
}

int Muxer::AddStream(const AVCodecParameters& parameters, AVRational timeBase) {
  AVStream* st = avformat_new_stream(context_, nullptr);
  if (!st || avcodec_parameters_copy(st->codecpar, &parameters) < 0) return -1;
  st->time_base = timeBase;
  return st->index;
}

HRESULT Muxer::Begin() {
  if (!context_) return E_UNEXPECTED;
  // Writing the header can already call the sink, whose error then takes precedence.
  if (avformat_write_header(context_, nullptr) < 0) return Failed(sinkResult_) ? sinkResult_ : E_FAIL;
  begun_ = true;
  return S_OK;
}

HRESULT Muxer::Write(AVPacket* packet, int stream, AVRational timeBase) {
  if (!begun_) return E_UNEXPECTED;
  packet->stream_index = stream;
  // Timestamps move from the encoder's ticks to the stream's: pts 3 at 1/25 becomes 120 at 1/1000.
  av_packet_rescale_ts(packet, timeBase, context_->streams[stream]->time_base);
  // This call takes over the packet's reference and may queue it to interleave the streams, so a
  // sink error can show up on a later packet or in Finish.
  if (av_interleaved_write_frame(context_, packet) < 0) return Failed(sinkResult_) ? sinkResult_ : E_FAIL;
  return S_OK;
}

HRESULT Muxer::Finish() {
  if (!context_) return S_OK;
  HRESULT hr = S_OK;
  if (begun_) {
    // The trailer also writes out queued packets. The flush must follow before the error field is
    // read, since bytes still in the buffer could fail too.
    if (av_write_trailer(context_) < 0) hr = E_FAIL;
    avio_flush(context_->pb);
    if (context_->pb->error < 0) hr = E_FAIL;
  }
  if (Failed(sinkResult_)) hr = sinkResult_;
  // Closes after failure as well, so a second Finish finds nothing open and returns S_OK.
  Close();
  return hr;
}

}  // namespace quaverly::mediagraph
