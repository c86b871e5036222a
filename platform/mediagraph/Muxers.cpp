/*
 * Writes a graph's streams into containers: AsfWriter encodes its inputs into an ASF file, while
 * AviMux packs PCM, MP3 or raw pictures, unencoded, into an AVI byte stream sent out through its
 * own output pin. In both, Run builds the muxer's streams from the connected inputs, Receive turns
 * samples into packets, and the last input to end closes the container. Stop closes it too if that
 * has not happened yet. The finished_ flag ties these together: it is true outside a successful
 * run, so samples are refused then and closing happens once.
 */
#include "Muxers.h"

#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace quaverly::mediagraph {

HRESULT AsfWriter::SetFileName(const std::string& path, const MediaType*) {
  if (path.empty()) return E_INVALIDARG;
  path_ = path;
  return S_OK;
}

// Rebuilds the input pins from the profile, one per stream. A single connected pin refuses the
// whole call before anything has changed.
HRESULT AsfWriter::ConfigureFilterUsingProfile(const Profile& profile) {
  for (Pin* p : Pins())
    if (p->IsConnected()) return VFW_E_ALREADY_CONNECTED;
  // The map is keyed by pin address, so its entries must go together with the pins.
  RemovePins(PinDirection::kInput);
  inputs_.clear();
  profile_ = profile;
  int audio = 0, video = 0;
  char name[32];
  // Walks the stored copy, not the argument, because inputs_ keeps pointers to these streams.
  // Replacing or editing profile_ without rebuilding inputs_ would leave those pointers dangling.
  // Audio and video are numbered separately, so audio, video, audio gives Audio Input 01, Video
  // Input 01, Audio Input 02.
  for (const ProfileStream& s : profile_->streams) {
    if (s.video) {
      std::snprintf(name, sizeof name, "Video Input %02d", ++video);
    } else {
      std::snprintf(name, sizeof name, "Audio Input %02d", ++audio);
    }
    Pin& pin = AddPin(PinDirection::kInput, name);
    inputs_[&pin].stream = &s;
  }
  return S_OK;
}

HRESULT AsfWriter::GetCurrentProfile(Profile* profile) const {
  if (!profile) return E_POINTER;
  if (!profile_) return E_UNEXPECTED;
  *profile = *profile_;
  return S_OK;
}

AsfWriter::Input* AsfWriter::InputOf(const Pin& pin) {
  const auto it = inputs_.find(&pin);
  return it == inputs_.end() ? nullptr : &it->second;
}

// Gives just the kind of media and leaves the format open; CheckInput then applies the stricter
// tests.
std::vector<MediaType> AsfWriter::PreferredTypes(const Pin& input) const {
  const auto it = inputs_.find(&input);
  if (it == inputs_.end()) return {};
  MediaType t;
  t.major = it->second.stream->video ? MajorType::kVideo : MajorType::kAudio;
  t.sub = it->second.stream->video ? SubType::kRawVideo : SubType::kPcm;
  return {t};
}

HRESULT AsfWriter::CheckInput(const Pin& input, const MediaType& type) {
  const Input* in = InputOf(input);
  if (!in) return E_UNEXPECTED;
  if (in->stream->video) {
    // No scaler here: the picture keeps its size; the encoders want 4:2:0.
    return type.major == MajorType::kVideo && type.sub == SubType::kRawVideo && type.pixelFormat == AV_PIX_FMT_YUV420P
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Rate and channel count are not compared with the profile. Run passes the audio encoder both
  // the profile's values and the connection's wave format.
  const int bits = type.wave.bitsPerSample;
  return type.major == MajorType::kAudio && type.sub == SubType::kPcm &&
                 (bits == 8 || bits == 16 || bits == 24 || bits == 32)
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

// Opens the file, then an encoder and a muxer stream per connected pin, and begins the container
// last, once its streams are known.
HRESULT AsfWriter::Run() {
  if (!profile_) return E_UNEXPECTED;
  if (path_.empty()) return E_UNEXPECTED;
  HRESULT hr = muxer_.OpenFile("asf", path_);
  if (Failed(hr)) return hr;
  // Streams in the profile's order, which is the pins' order.
  for (Pin* pin : Pins()) {
    Input* input = InputOf(*pin);
    if (!input) continue;
    Input& in = *input;
    in.muxStream = -1;
    // An unconnected pin will never report its end, so it counts as ended from the start;
    // otherwise EndOfStream would wait for it forever.
    in.ended = !pin->IsConnected();
    if (in.ended) continue;
    const ProfileStream& s = *in.stream;
    if (s.video) {
      const MediaType& t = pin->ConnectionType();
      // The encoders want a small time base: 333333 becomes 30/1.
      const AVRational reduced = av_d2q(static_cast<double>(kUnitsPerSecond) / std::max<int64_t>(1, s.avgTimePerFrame), 1001);
      // Converts the spacing from time to frames: 80000000 at 333333 per frame gives 240. The max
      // guards against dividing by zero.
      const int keyInterval = static_cast<int>(s.maxKeyFrameSpacing / std::max<int64_t>(1, s.avgTimePerFrame));
      // Any code other than WMV1 is encoded as wmv2. The picture size comes from the connection,
      // not from the profile.
      hr = in.video.Open(s.fourcc == "WMV1" ? "wmv1" : "wmv2", t.width, t.height, t.pixelFormat, reduced, s.bitrate,
                         keyInterval);
      if (Failed(hr)) return hr;
      in.muxStream = muxer_.AddStream(in.video.Context());
    } else {
      hr = in.audio.Open("wmav2", s.sampleRate, s.channels, s.bitrate, pin->ConnectionType().wave, true);
      if (Failed(hr)) return hr;
      in.muxStream = muxer_.AddStream(in.audio.Context());
    }
    if (in.muxStream < 0) return E_OUTOFMEMORY;
  }
  hr = muxer_.Begin();
  // If the container could not begin, there is nothing to close and Receive must refuse samples.
  finished_ = Failed(hr);
  return hr;
}

HRESULT AsfWriter::Receive(const Pin& input, const MediaSample& sample) {
  Input* in = InputOf(input);
  if (!in || finished_) return E_UNEXPECTED;
  // The encoder may call this several times or not at all for one sample. Packet times count in
  // the encoder's own time base, so that is passed along with them.
  const PacketSink sink = [this, in](AVPacket* p, const AVCodecContext& c) {
    return muxer_.Write(p, in->muxStream, c.time_base);
  };
  if (in->stream->video) return sample.frame ? in->video.Write(*sample.frame, sample.time, sink) : E_POINTER;
  return in->audio.Write(sample, sink);
}

// Drains this input's encoder, then closes the file if no other input is still open. A repeated
// call for the same input does nothing.
HRESULT AsfWriter::EndOfStream(const Pin& input) {
  Input* in = InputOf(input);
  if (!in || in->ended) return S_OK;
  // Set before the flush, so that FinishAll does not flush this encoder a second time, even when
  // the flush fails.
  in->ended = true;
  const PacketSink sink = [this, in](AVPacket* p, const AVCodecContext& c) {
    return muxer_.Write(p, in->muxStream, c.time_base);
  };
  HRESULT hr = in->stream->video ? in->video.Flush(sink) : in->audio.Flush(sink);
  if (Failed(hr)) return hr;
  for (const auto& [pin, other] : inputs_)
    if (!other.ended) return S_OK;
  return FinishAll();
}

// Reached from the last EndOfStream, when no input is left to flush, or from Stop, when some may
// still hold frames in their encoders.
HRESULT AsfWriter::FinishAll() {
  if (finished_) return S_OK;
  HRESULT result = S_OK;
  for (auto& [pin, in] : inputs_) {
    if (in.ended) continue;
    in.ended = true;
    const PacketSink sink = [this, &in](AVPacket* p, const AVCodecContext& c) {
      return muxer_.Write(p, in.muxStream, c.time_base);
    };
    const HRESULT hr = in.stream->video ? in.video.Flush(sink) : in.audio.Flush(sink);
    // A failed flush is remembered but does not end the loop: the other inputs are still drained
    // and the file is still closed. The flush error then wins over the muxer's result.
    if (Failed(hr)) result = hr;
  }
  finished_ = true;
  const HRESULT hr = muxer_.Finish();
  return Failed(result) ? result : hr;
}

HRESULT AsfWriter::Stop() { return FinishAll(); }

AviMux::AviMux() : Filter("AVI Mux") {
  AddPin(PinDirection::kOutput, "AVI Out");
  AddPin(PinDirection::kInput, "Input 01");
  pinCount_ = 1;
}

HRESULT AviMux::CheckInput(const Pin&, const MediaType& type) {
  if (type.major == MajorType::kAudio) {
    const int bits = type.wave.bitsPerSample;
    // MP3 is accepted before the bit depth is looked at, as that test applies to PCM alone.
    if (type.sub == SubType::kMp3) return S_OK;
    return type.sub == SubType::kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32) ? S_OK
                                                                                              : VFW_E_TYPE_NOT_ACCEPTED;
  }
  return type.major == MajorType::kVideo && type.sub == SubType::kRawVideo ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

std::vector<MediaType> AviMux::ProposedTypes(const Pin&) const {
  MediaType t;
  t.major = MajorType::kStream;
  t.sub = SubType::kByteStream;
  return {t};
}

// Keeps a free input available. If one is still unconnected nothing is added; otherwise the
// counter, which starts at 1 for the constructor's pin, names the next one Input 02.
void AviMux::OnConnected(Pin& pin) {
  if (pin.Direction() != PinDirection::kInput) return;
  for (Pin* p : Pins())
    if (p->Direction() == PinDirection::kInput && !p->IsConnected()) return;
  char name[32];
  std::snprintf(name, sizeof name, "Input %02d", ++pinCount_);
  AddPin(PinDirection::kInput, name);
}

HRESULT AviMux::Run() {
  const Pin* out = PinAt(PinDirection::kOutput, 0);
  if (!out->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The muxer's output goes downstream as samples whose time field carries a byte offset instead
  // of a time, which lets the muxer rewrite earlier bytes such as header sizes.
  HRESULT hr = muxer_.OpenSink("avi", [out](int64_t offset, const uint8_t* data, size_t size) {
    MediaSample s;
    s.data = data;
    s.size = size;
    s.time = offset;
    return out->Deliver(s);
  });
  if (Failed(hr)) return hr;
  packet_.reset(av_packet_alloc());
  if (!packet_) return E_OUTOFMEMORY;
  // Rebuilt on every run, so positions restart at zero and unconnected pins have no entry.
  inputs_.clear();
  for (Pin* p : Pins()) {
    if (p->Direction() != PinDirection::kInput || !p->IsConnected()) continue;
    const MediaType& t = p->ConnectionType();
    std::unique_ptr<AVCodecParameters, CodecParametersDeleter> par(avcodec_parameters_alloc());
    if (!par) return E_OUTOFMEMORY;
    Input in;
    if (t.major == MajorType::kAudio) {
      par->codec_type = AVMEDIA_TYPE_AUDIO;
      par->sample_rate = static_cast<int>(t.wave.sampleRate);
      av_channel_layout_default(&par->ch_layout, t.wave.channels);
      if (t.sub == SubType::kMp3) {
        par->codec_id = AV_CODEC_ID_MP3;
        par->bit_rate = static_cast<int64_t>(t.wave.avgBytesPerSec) * 8;
        // MP3 is timed by its byte count: at 16000 bytes per second, a sample of 1600 bytes
        // advances the stream by 0.1 s.
        in.timeBase = AVRational{1, static_cast<int>(std::max<uint32_t>(1, t.wave.avgBytesPerSec))};  // bytes
      } else {
        const int bits = t.wave.bitsPerSample;
        // 8-bit wave samples are unsigned, the wider ones signed little-endian.
        par->codec_id = bits == 8 ? AV_CODEC_ID_PCM_U8 : bits == 16 ? AV_CODEC_ID_PCM_S16LE
                        : bits == 24 ? AV_CODEC_ID_PCM_S24LE : AV_CODEC_ID_PCM_S32LE;
        par->bits_per_coded_sample = bits;
        par->block_align = t.wave.blockAlign;
        in.timeBase = AVRational{1, par->sample_rate};  // frames
      }
    } else {
      par->codec_type = AVMEDIA_TYPE_VIDEO;
      par->codec_id = AV_CODEC_ID_RAWVIDEO;
      par->width = t.width;
      par->height = t.height;
      par->format = t.pixelFormat;
      in.timeBase = AVRational{t.frameRateDen, t.frameRateNum};  // frames
    }
    in.muxStream = muxer_.AddStream(*par, in.timeBase);
    if (in.muxStream < 0) return E_OUTOFMEMORY;
    inputs_[p] = in;
  }
  if (inputs_.empty()) return VFW_E_NOT_CONNECTED;
  hr = muxer_.Begin();
  finished_ = Failed(hr);
  return hr;
}

// Audio is placed end to end by its amount of data and its sample times are ignored; video is
// placed by its time.
HRESULT AviMux::Receive(const Pin& input, const MediaSample& sample) {
  const auto it = inputs_.find(&input);
  if (it == inputs_.end() || finished_) return E_UNEXPECTED;
  Input& in = it->second;
  const MediaType& t = input.ConnectionType();
  av_packet_unref(packet_.get());
  if (t.major == MajorType::kVideo) {
    if (!sample.frame) return E_POINTER;
    const AVFrame& f = *sample.frame;
    // Alignment 1 packs the rows without the padding a frame may have: 320x240 in 4:2:0 takes
    // 76800 + 2 * 19200 = 115200 bytes.
    const int size = av_image_get_buffer_size(static_cast<AVPixelFormat>(f.format), f.width, f.height, 1);
    if (size <= 0 || av_new_packet(packet_.get(), size) < 0) return E_OUTOFMEMORY;
    if (av_image_copy_to_buffer(packet_->data, size, f.data, f.linesize, static_cast<AVPixelFormat>(f.format), f.width,
                                f.height, 1) < 0)
      return E_FAIL;
    // Rounds the time to the nearest frame slot. At 25 frames per second a slot is 400000 units,
    // so times 400000 and 500000 both give slot 1; the second is dropped because position is
    // already 2. A gap in time leaves slots unused.
    const int64_t pts = av_rescale_q(sample.time, AVRational{1, static_cast<int>(kUnitsPerSecond)}, in.timeBase);
    if (pts < in.position) return S_OK;  // two frames for one slot: keep the first
    packet_->pts = packet_->dts = pts;
    in.position = pts + 1;
    packet_->duration = 1;
    packet_->flags |= AV_PKT_FLAG_KEY;
  } else {
    if (sample.size == 0) return S_OK;
    if (av_new_packet(packet_.get(), static_cast<int>(sample.size)) < 0) return E_OUTOFMEMORY;
    std::memcpy(packet_->data, sample.data, sample.size);
    const int64_t units = t.sub == SubType::kMp3 ? static_cast<int64_t>(sample.size) : sample.frames;
    packet_->pts = packet_->dts = in.position;
    packet_->duration = units;
    in.position += units;
    packet_->flags |= AV_PKT_FLAG_KEY;
  }
  return muxer_.Write(packet_.get(), in.muxStream, in.timeBase);
}

HRESULT AviMux::EndOfStream(const Pin& input) {
  const auto it = inputs_.find(&input);
  if (it == inputs_.end()) return S_OK;
  it->second.ended = true;
  for (const auto& [pin, in] : inputs_)
    if (!in.ended) return S_OK;
  // The container must be closed first, since closing can still send bytes through the output pin,
  // and those have to arrive before the end of the stream.
  const HRESULT hr = FinishAll();
  if (Failed(hr)) return hr;
  return DeliverEndOfStreamDownstream();
}

HRESULT AviMux::FinishAll() {
  if (finished_) return S_OK;
  finished_ = true;
  return muxer_.Finish();
}

HRESULT AviMux::Stop() { return FinishAll(); }

}  // namespace quaverly::mediagraph
