/*
 * Opens a media file, offers an output pin for each audio and video stream, and pushes the file's
 * compressed packets through the connected pins. Open builds the filter, ProposedTypes and
 * MakeDecoder describe a stream to the next filter, and Stream runs the reading loop until the
 * file, the graph's range or a stop request ends it. streamOfPin_ links pins to file streams by
 * position, so both must grow in the same order.
 */
#include "SourceFilter.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "Decoders.h"
#include "ffmpeg/Libraries.h"

namespace quaverly::mediagraph {

HRESULT SourceFilter::Open(const std::string& path, std::unique_ptr<SourceFilter>& source) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return HRESULT_FILE_NOT_FOUND;
  // Must succeed before the first FFmpeg call below.
  if (!ffmpeg::LoadLibraries()) return HRESULT_MOD_NOT_FOUND;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return VFW_E_UNSUPPORTED_STREAM;
  // Ownership is taken only now, because a failed open has already freed the context.
  FormatInputPtr format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return VFW_E_UNSUPPORTED_STREAM;
  std::unique_ptr<SourceFilter> s(new SourceFilter());
  int audio = 0, video = 0;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* st = format->streams[i];
    const auto type = st->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO) {
      s->AddPin(PinDirection::kOutput, "Audio " + std::to_string(++audio));
    } else if (type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      s->AddPin(PinDirection::kOutput, "Video " + std::to_string(++video));
    } else {
      continue;
    }
    // Video, subtitle and audio streams in that order give {0, 2}.
    s->streamOfPin_.push_back(static_cast<int>(i));
  }
  if (s->streamOfPin_.empty()) return VFW_E_UNSUPPORTED_STREAM;
  s->format_ = std::move(format);
  source = std::move(s);
  return S_OK;
}

const AVStream* SourceFilter::StreamOf(const Pin& output) const {
  const auto pins = Pins();
  for (size_t i = 0; i < pins.size(); ++i)
    if (pins[i] == &output) return format_->streams[streamOfPin_[i]];
  return nullptr;
}

std::vector<MediaType> SourceFilter::ProposedTypes(const Pin& output) const {
  const AVStream* st = StreamOf(output);
  if (!st) return {};
  MediaType t;
  t.major = st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? MajorType::kAudio : MajorType::kVideo;
  t.sub = SubType::kCompressed;
  t.codecpar = CopyCodecParameters(st->codecpar);
  return {t};
}

HRESULT SourceFilter::Duration(int64_t* duration) const {
  if (format_->duration == AV_NOPTS_VALUE || format_->duration <= 0) return E_FAIL;
  *duration = format_->duration * 10;  // microseconds to 100 ns
  return S_OK;
}

HRESULT SourceFilter::Stream() {
  Graph& graph = *GetGraph();
  const int64_t start = graph.RangeStart(), stop = graph.RangeStop();
  // Stream -1 makes the seek use microseconds, hence the division by 10. It lands at or before the
  // start, so packets from before the range are delivered too.
  if (start > 0 && av_seek_frame(format_.get(), -1, start / 10, AVSEEK_FLAG_BACKWARD) < 0) return E_FAIL;

  const auto pins = Pins();
  std::vector<Pin*> pinOfStream(format_->nb_streams, nullptr);
  // Streams without a connected pin start as done; open counts the others and ends the loop when
  // it reaches zero.
  std::vector<bool> done(format_->nb_streams, true);
  size_t open = 0;
  for (size_t i = 0; i < pins.size(); ++i) {
    if (!pins[i]->IsConnected()) continue;
    pinOfStream[streamOfPin_[i]] = pins[i];
    done[streamOfPin_[i]] = false;
    ++open;
  }
  const auto wallStart = std::chrono::steady_clock::now();
  PacketPtr packet(av_packet_alloc());
  if (!packet) return E_OUTOFMEMORY;
  while (open > 0 && !graph.StopRequested()) {
    const int rc = av_read_frame(format_.get(), packet.get());
    if (rc == AVERROR_EOF) break;
    if (rc < 0) return E_FAIL;
    const int index = packet->stream_index;
    Pin* pin = index < static_cast<int>(pinOfStream.size()) ? pinOfStream[index] : nullptr;
    if (!pin || done[index]) {
      av_packet_unref(packet.get());
      continue;
    }
    const AVStream* st = format_->streams[index];
    int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    // Stays -1 for a packet without any timestamp, which then passes the range test and is not
    // delayed by the clock.
    int64_t time = -1;
    if (ts != AV_NOPTS_VALUE) {
      // Makes times count from the stream's own start: 135000 with a start of 126000 in 1/90000 s
      // leaves 9000, or 0.1 s.
      if (st->start_time != AV_NOPTS_VALUE) ts -= st->start_time;
      time = ToUnits(ts, st->time_base);
    }
    if (stop != kOpenEnd && time > stop) {
      // Past the end of the range: decoders have what they need.
      done[index] = true;
      --open;
      av_packet_unref(packet.get());
      continue;
    }
    // Holds a packet back until its moment in real time: one lying 5000000 units after the start
    // waits until 500 ms after wallStart.
    if (graph.HasClock() && time > start)
      std::this_thread::sleep_until(wallStart + std::chrono::microseconds((time - start) / 10));
    MediaSample sample;
    sample.packet = packet.get();
    sample.time = time;
    const HRESULT hr = pin->Deliver(sample);
    // The packet is reused for the next read, so sample.packet is valid just during the Deliver
    // call.
    av_packet_unref(packet.get());
    if (Failed(hr)) return hr;
  }
  // A requested stop sends no end of stream; AsfWriter and AviMux then close their output in Stop.
  if (graph.StopRequested()) return S_OK;
  // Streams that passed the range's end earlier are told here as well, together with the rest.
  for (Pin* p : pins) {
    if (!p->IsConnected()) continue;
    const HRESULT hr = p->DeliverEndOfStream();
    if (Failed(hr)) return hr;
  }
  return S_OK;
}

// Gives null for a pin that does not belong to the source.
std::unique_ptr<Filter> MakeDecoder(const SourceFilter& source, const Pin& output) {
  const AVStream* st = source.StreamOf(output);
  if (!st) return nullptr;
  if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return AudioDecoder::Create(st);
  return VideoDecoder::Create(st);
}

}  // namespace quaverly::mediagraph
