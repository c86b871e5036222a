/*
 * Owns the filters, links their pins and runs them on one streaming thread. Samples travel as
 * direct calls: a source's Stream pushes into an output pin, whose Deliver calls Receive on the
 * filter that owns the connected input. Edits to the graph and its range are refused while
 * running_ is set, and only Stop clears it, so a run that has completed still needs Stop. The
 * outcome, eventCode_ and abortResult_, is shared with waiting threads under mutex_, while
 * position and the stop request are atomics.
 */
#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <set>

#include "MediaGraph.h"
#include "Renderers.h"
#include "SourceFilter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace quaverly::mediagraph {

// Appends the fields low byte first, whatever the host's byte order: a rate of 44100 (0xAC44)
// becomes 44 AC 00 00. The size of the extra bytes goes just before them, so it always matches
// what follows.
std::vector<uint8_t> WaveFormat::Bytes() const {
  std::vector<uint8_t> b;
  auto put16 = [&b](uint16_t v) { b.push_back(v & 0xFF), b.push_back(v >> 8); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  put16(formatTag);
  put16(channels);
  put32(sampleRate);
  put32(avgBytesPerSec);
  put16(blockAlign);
  put16(bitsPerSample);
  put16(static_cast<uint16_t>(extra.size()));
  b.insert(b.end(), extra.begin(), extra.end());
  return b;
}

WaveFormat PcmWaveFormat(int sampleRate, int channels, int bits, uint64_t channelMask) {
  WaveFormat w;
  w.formatTag = kWaveFormatPcm;
  w.channels = static_cast<uint16_t>(channels);
  w.sampleRate = static_cast<uint32_t>(sampleRate);
  // Bits are rounded up to whole bytes for each sample: 6 channels of 24 bits give 6 * 3 = 18
  // bytes a frame, and at 48000 Hz 864000 bytes a second.
  w.blockAlign = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  w.avgBytesPerSec = w.sampleRate * w.blockAlign;
  w.bitsPerSample = static_cast<uint16_t>(bits);
  if (channels > 2 || bits > 16) {
    w.formatTag = kWaveFormatExtensible;
    // The extension is 22 bytes in a fixed order: 2 for the valid bits, 4 for the low half of the
    // channel mask, 16 for the GUID. WaveLayout reads the mask back at offset 2.
    auto put16 = [&w](uint16_t v) { w.extra.push_back(v & 0xFF), w.extra.push_back(v >> 8); };
    put16(static_cast<uint16_t>(bits));  // valid bits
    for (int i = 0; i < 4; ++i) w.extra.push_back(static_cast<uint8_t>(channelMask >> (8 * i)));
    // KSDATAFORMAT_SUBTYPE_PCM
    static const uint8_t kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    w.extra.insert(w.extra.end(), kPcmGuid, kPcmGuid + 16);
  }
  return w;
}

HRESULT Pin::Deliver(const MediaSample& sample) const {
  // Success here keeps an open output from looking like an error to the filter that sends.
  if (!peer_) return S_OK;
  return peer_->Owner().Receive(*peer_, sample);
}

HRESULT Pin::DeliverEndOfStream() const {
  if (!peer_) return S_OK;
  return peer_->Owner().EndOfStream(*peer_);
}

std::vector<Pin*> Filter::Pins() const {
  std::vector<Pin*> pins;
  for (const auto& p : pins_) pins.push_back(p.get());
  return pins;
}

// The index counts only pins of the given direction, from 0; past the last one the result is null.
Pin* Filter::PinAt(PinDirection direction, size_t index) const {
  for (const auto& p : pins_) {
    if (p->Direction() != direction) continue;
    if (index-- == 0) return p.get();
  }
  return nullptr;
}

// Each pin is allocated on its own, so the returned reference survives later additions to the
// vector. It dies when RemovePins drops the pin.
Pin& Filter::AddPin(PinDirection direction, std::string name) {
  pins_.push_back(std::make_unique<Pin>(*this, direction, std::move(name)));
  return *pins_.back();
}

// Connected pins stay, because the peer still holds a raw pointer to them.
void Filter::RemovePins(PinDirection direction) {
  std::erase_if(pins_, [direction](const auto& p) { return p->Direction() == direction && !p->IsConnected(); });
}

HRESULT Filter::DeliverEndOfStreamDownstream() const {
  HRESULT result = S_OK;
  for (const auto& p : pins_) {
    if (p->Direction() != PinDirection::kOutput) continue;
    // A failure does not end the loop, so the other branches still learn of the end; the last
    // failure is returned.
    const HRESULT hr = p->DeliverEndOfStream();
    if (Failed(hr)) result = hr;
  }
  return result;
}

// A filter with one input passes the end of its stream on; others override.
HRESULT Filter::EndOfStream(const Pin&) { return DeliverEndOfStreamDownstream(); }

Graph::Graph() = default;

Graph::~Graph() {
  // The streaming thread uses this graph and its filters, so it has to be joined before anything
  // is torn down.
  Stop();
  // Break connections before the filters go, so no pin points at a freed peer.
  for (const auto& f : filters_)
    for (Pin* p : f->Pins()) p->peer_ = nullptr;
}

// Takes ownership even on refusal, in which case the filter is destroyed. The pointer put in
// `added` is the graph's own and is valid until RemoveFilter or the graph's end.
HRESULT Graph::AddFilter(std::unique_ptr<Filter> filter, const std::string& name, Filter** added) {
  if (!filter) return E_POINTER;
  if (running_) return VFW_E_NOT_STOPPED;
  std::string unique = name.empty() ? filter->Kind() : name;
  auto taken = [this](const std::string& n) {
    return std::any_of(filters_.begin(), filters_.end(), [&n](const auto& f) { return f->Name() == n; });
  };
  // The number is put after the base name each time, not after the last try: a second "MPEG
  // Layer-3" becomes "MPEG Layer-3 1", a third "MPEG Layer-3 2".
  for (int i = 1; taken(unique); ++i) unique = (name.empty() ? filter->Kind() : name) + " " + std::to_string(i);
  filter->name_ = unique;
  filter->graph_ = this;
  Log("add filter '%s' (%s)", unique.c_str(), filter->Kind().c_str());
  if (added) *added = filter.get();
  filters_.push_back(std::move(filter));
  return S_OK;
}

HRESULT Graph::RemoveFilter(Filter* filter) {
  if (running_) return VFW_E_NOT_STOPPED;
  auto it = std::find_if(filters_.begin(), filters_.end(), [filter](const auto& f) { return f.get() == filter; });
  // The pointer is only compared up to here, so null or a filter of another graph ends in
  // E_INVALIDARG without being dereferenced.
  if (it == filters_.end()) return E_INVALIDARG;
  for (Pin* p : filter->Pins())
    if (p->IsConnected()) Disconnect(p);
  Log("remove filter '%s'", filter->Name().c_str());
  // Destroys the filter; the caller's pointers to it and its pins are dead from here on.
  filters_.erase(it);
  return S_OK;
}

std::vector<Filter*> Graph::Filters() const {
  std::vector<Filter*> out;
  for (const auto& f : filters_) out.push_back(f.get());
  return out;
}

HRESULT Graph::ConnectDirect(Pin* output, Pin* input, const MediaType* type) {
  if (!output || !input) return E_POINTER;
  if (running_) return VFW_E_NOT_STOPPED;
  if (output->Direction() != PinDirection::kOutput || input->Direction() != PinDirection::kInput) return E_INVALIDARG;
  if (output->IsConnected() || input->IsConnected()) return VFW_E_ALREADY_CONNECTED;
  std::vector<MediaType> offers = output->Owner().ProposedTypes(*output);
  // A given type replaces the whole list, so the input's CheckInput alone decides on it.
  if (type) offers = {*type};
  // Returned when there is no offer at all; otherwise the last refusal is. The first accepted
  // offer wins: an input that takes only byte streams refuses Mp3Compressor's first offer and gets
  // its second.
  HRESULT hr = VFW_E_NO_ACCEPTABLE_TYPES;
  for (const MediaType& offer : offers) {
    hr = input->Owner().CheckInput(*input, offer);
    if (Failed(hr)) continue;
    // Both sides are linked and typed before either OnConnected runs, so the hooks can query the
    // finished connection.
    output->peer_ = input;
    input->peer_ = output;
    output->type_ = input->type_ = offer;
    input->Owner().OnConnected(*input);
    output->Owner().OnConnected(*output);
    Log("connect '%s'.'%s' -> '%s'.'%s'", output->Owner().Name().c_str(), output->Name().c_str(),
        input->Owner().Name().c_str(), input->Name().c_str());
    return S_OK;
  }
  Log("connect '%s'.'%s' -> '%s'.'%s' refused: 0x%08x", output->Owner().Name().c_str(), output->Name().c_str(),
      input->Owner().Name().c_str(), input->Name().c_str(), static_cast<unsigned>(hr));
  return hr;
}

HRESULT Graph::Disconnect(Pin* pin) {
  if (!pin) return E_POINTER;
  if (running_) return VFW_E_NOT_STOPPED;
  Pin* peer = pin->peer_;
  if (!peer) return S_FALSE;
  // Links and types are cleared on both sides first, so each OnDisconnected sees its pin as
  // unconnected.
  pin->peer_ = peer->peer_ = nullptr;
  pin->type_ = peer->type_ = MediaType{};
  pin->Owner().OnDisconnected(*pin);
  peer->Owner().OnDisconnected(*peer);
  return S_OK;
}

HRESULT Graph::RenderFile(const std::string& path) {
  if (running_) return VFW_E_NOT_STOPPED;
  std::unique_ptr<SourceFilter> source;
  HRESULT hr = SourceFilter::Open(path, source);
  if (Failed(hr)) return hr;
  Filter* added = nullptr;
  // Taken before the move below empties `source`.
  SourceFilter* src = source.get();
  AddFilter(std::move(source), std::filesystem::path(path).filename().string(), &added);
  int rendered = 0, outputs = 0;
  for (Pin* out : src->Pins()) {
    ++outputs;
    // Relies on the source proposing at least one type for each output.
    const bool audio = out->Owner().ProposedTypes(*out).front().major == MajorType::kAudio;
    std::unique_ptr<Filter> decoder = MakeDecoder(*src, *out);
    if (!decoder) continue;
    Filter* dec = nullptr;
    AddFilter(std::move(decoder), "", &dec);
    // The decoder's input has to be connected before its output is, since output types may depend
    // on it. A stream that fails at any step is skipped and its filters are removed again, leaving
    // the other streams intact.
    if (Failed(ConnectDirect(out, dec->PinAt(PinDirection::kInput, 0)))) {
      RemoveFilter(dec);
      continue;
    }
    Filter* renderer = nullptr;
    AddFilter(audio ? std::unique_ptr<Filter>(std::make_unique<AudioRenderer>())
                    : std::unique_ptr<Filter>(std::make_unique<VideoRenderer>()),
              "", &renderer);
    if (Failed(ConnectDirect(dec->PinAt(PinDirection::kOutput, 0), renderer->PinAt(PinDirection::kInput, 0)))) {
      RemoveFilter(renderer);
      RemoveFilter(dec);
      continue;
    }
    ++rendered;
  }
  if (rendered == 0) return VFW_E_CANNOT_RENDER;
  // With an audio and a video stream of which only the audio could be built, 1 of 2 gives
  // VFW_S_PARTIAL_RENDER, a positive code that Failed() does not count as failure.
  return rendered == outputs ? S_OK : VFW_S_PARTIAL_RENDER;
}

HRESULT Graph::GetDuration(int64_t* duration) const {
  if (!duration) return E_POINTER;
  for (const auto& f : filters_)
    if (f->IsSource()) return f->Duration(duration);
  return E_NOTIMPL;
}

HRESULT Graph::GetCurrentPosition(int64_t* position) const {
  if (!position) return E_POINTER;
  *position = position_.load();
  return S_OK;
}

HRESULT Graph::GetPositions(int64_t* start, int64_t* stop) const {
  if (start) *start = start_;
  if (stop) *stop = stop_;
  return S_OK;
}

HRESULT Graph::SetPositions(int64_t start, int64_t stop) {
  if (running_) return VFW_E_NOT_STOPPED;
  // An empty range, with stop equal to start, is allowed.
  if (start < 0 || stop < start) return E_INVALIDARG;
  start_ = start;
  stop_ = stop;
  position_ = start;
  return S_OK;
}

std::vector<Filter*> Graph::Ordered(bool upstreamFirst) const {
  // A filter comes after every filter that feeds one of its inputs.
  std::vector<Filter*> order;
  std::set<const Filter*> placed;
  // Each pass places the filters whose connected inputs are all fed by placed ones. Stored as
  // renderer, decoder, source, a chain takes three passes; stored as source, decoder, renderer,
  // one is enough.
  while (order.size() < filters_.size()) {
    bool progress = false;
    for (const auto& f : filters_) {
      if (placed.count(f.get())) continue;
      bool ready = true;
      for (Pin* p : f->Pins())
        if (p->Direction() == PinDirection::kInput && p->IsConnected() && !placed.count(&p->ConnectedTo()->Owner()))
          ready = false;
      if (!ready) continue;
      order.push_back(f.get());
      placed.insert(f.get());
      progress = true;
    }
    if (!progress) break;  // a cycle: leave the rest out
  }
  if (!upstreamFirst) std::reverse(order.begin(), order.end());
  return order;
}

HRESULT Graph::Run() {
  if (running_) return S_FALSE;
  // Downstream filters go first so that a receiver is ready before its sender starts.
  for (Filter* f : Ordered(false)) {
    const HRESULT hr = f->Run();
    if (Failed(hr)) {
      Log("run: '%s' failed: 0x%08x", f->Name().c_str(), static_cast<unsigned>(hr));
      // This reaches filters whose Run was not called too, so a filter's Stop must cope with that.
      for (Filter* g : Ordered(true)) g->Stop();
      return hr;
    }
  }
  {
    // The previous outcome must be gone before the thread starts, or WaitForCompletion would
    // return at once with the old code.
    std::lock_guard lock(mutex_);
    eventCode_ = 0;
    abortResult_ = S_OK;
  }
  stopRequested_ = false;
  position_ = start_;
  audioFrames_ = 0;
  running_ = true;
  Log("run from %lld to %lld%s", static_cast<long long>(start_), static_cast<long long>(stop_),
      useClock_ ? "" : " without a clock");
  thread_ = std::thread([this] { Stream(); });
  return S_OK;
}

void Graph::Stream() {
  HRESULT hr = S_OK;
  // Sources run one after another in the order they were added; the first failure ends the run.
  for (const auto& f : filters_) {
    if (!f->IsSource()) continue;
    hr = f->Stream();
    if (Failed(hr)) break;
  }
  if (Failed(hr)) {
    Finish(EC_ERRORABORT, hr);
  } else {
    // A requested stop keeps the position that was reached; with an open end the last reported
    // position stands.
    if (!stopRequested_) position_ = stop_ == kOpenEnd ? std::max<int64_t>(position_, 0) : stop_;
    Finish(EC_COMPLETE, S_OK);
  }
}

void Graph::Finish(long eventCode, HRESULT hr) {
  std::lock_guard lock(mutex_);
  // The first event wins. After Abort the source may still return normally, and its EC_COMPLETE
  // must not hide the error.
  if (eventCode_ == 0) {
    eventCode_ = eventCode;
    abortResult_ = hr;
  }
  done_.notify_all();
}

// Only flags the stop and records the error, without joining, so filters can call it from the
// streaming thread. The caller still has to call Stop.
void Graph::Abort(HRESULT hr) {
  Log("abort: 0x%08x", static_cast<unsigned>(hr));
  stopRequested_ = true;
  Finish(EC_ERRORABORT, hr);
}

void Graph::ReportPosition(int64_t position) {
  // Moves forward only: after audio reports 21000000, video at 20000000 changes nothing.
  if (position > position_.load()) position_ = std::min(position, stop_);
}

HRESULT Graph::WaitForCompletion(int ms, long* eventCode) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before waiting, so a run that is already over returns at once. The
  // code stays set until the next Run.
  const bool done = done_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return eventCode_ != 0; });
  if (eventCode) *eventCode = done ? eventCode_ : 0;
  return done ? S_OK : VFW_E_TIMEOUT;
}

HRESULT Graph::Stop() {
  if (!running_) return S_FALSE;
  stopRequested_ = true;
  // Must not be reached from the streaming thread, which cannot join itself.
  if (thread_.joinable()) thread_.join();
  running_ = false;
  HRESULT result = S_OK;
  // Upstream filters go first because their Stop may still deliver data, as Mp3Compressor's does,
  // to receivers that have to be open.
  for (Filter* f : Ordered(true)) {
    const HRESULT hr = f->Stop();
    if (Failed(hr)) result = hr;
  }
  std::lock_guard lock(mutex_);
  // An abort outranks failures from stopping, as it came first.
  if (Failed(abortResult_)) result = abortResult_;
  Log("stopped: 0x%08x", static_cast<unsigned>(result));
  return result;
}

HRESULT Graph::SetLogFile(std::FILE* file) {
  // The file stays the caller's and is not closed here. It must remain open until replaced, and
  // the destructor may still log through Stop.
  log_ = file;
  return S_OK;
}

void Graph::Log(const char* format, ...) const {
  if (!log_) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(log_, format, args);
  va_end(args);
  std::fputc('\n', log_);
  std::fflush(log_);
}

}  // namespace quaverly::mediagraph
