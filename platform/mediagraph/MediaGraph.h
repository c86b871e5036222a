#pragma once
// A small filter graph over FFmpeg: filters with input and output pins that
// are connected by negotiating a media type, a graph that renders a file
// into decode chains, seeks, runs on its own streaming thread and reports
// completion. Results are COM-style: negative is a failure.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg/Handles.h"

extern "C" {
struct AVCodecParameters;
struct AVPacket;
struct AVFrame;
}

namespace quaverly::mediagraph {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT HRESULT_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT HRESULT_MOD_NOT_FOUND = static_cast<HRESULT>(0x8007007E);  // FFmpeg could not be loaded
constexpr HRESULT MK_E_NOOBJECT = static_cast<HRESULT>(0x800401E5);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = static_cast<HRESULT>(0x80040207);
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022A);
constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224);
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265);
constexpr HRESULT VFW_E_TIMEOUT = static_cast<HRESULT>(0x8004022E);
constexpr HRESULT VFW_S_PARTIAL_RENDER = static_cast<HRESULT>(0x00040242);

inline bool Failed(HRESULT hr) { return hr < 0; }

// Event codes of WaitForCompletion.
constexpr long EC_COMPLETE = 1;
constexpr long EC_ERRORABORT = 3;

// Positions and durations are in 100-ns units.
constexpr int64_t kUnitsPerSecond = 10'000'000;
constexpr int64_t kOpenEnd = INT64_MAX;

enum class MajorType { kAudio, kVideo, kStream };

// WAVEFORMATEX and its extra bytes, as it goes into a RIFF "fmt " chunk.
struct WaveFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  std::vector<uint8_t> extra;
  std::vector<uint8_t> Bytes() const;  // the chunk body (18 bytes + extra)
};
constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatMpegLayer3 = 85;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// PCM wave format, extensible where a plain one is ambiguous (>2 channels or >16 bits).
WaveFormat PcmWaveFormat(int sampleRate, int channels, int bits, uint64_t channelMask);

enum class SubType {
  kCompressed,  // a demuxed elementary stream: codec parameters
  kPcm,         // interleaved integer samples, wave format
  kMp3,         // MPEG Layer-3 frames, wave format tag 85
  kRawVideo,    // decoded frames, width/height/pixel format
  kByteStream,  // bytes at file offsets
};

struct MediaType {
  MajorType major = MajorType::kStream;
  SubType sub = SubType::kByteStream;
  WaveFormat wave;                              // audio
  std::shared_ptr<AVCodecParameters> codecpar;  // compressed streams
  int width = 0, height = 0, pixelFormat = -1;  // raw video
  int frameRateNum = 0, frameRateDen = 1;
};

// One unit that flows along a connection. Only the member of its media
// type's kind is set.
struct MediaSample {
  const AVPacket* packet = nullptr;  // kCompressed
  const AVFrame* frame = nullptr;    // kRawVideo
  const uint8_t* data = nullptr;     // kPcm, kMp3, kByteStream
  size_t size = 0;
  int64_t time = 0;     // start time, 100 ns; for kByteStream the file offset
  int64_t frames = 0;   // audio frames in data (kPcm)
};

class Filter;
class Graph;

enum class PinDirection { kInput, kOutput };

class Pin {
 public:
  Pin(Filter& owner, PinDirection direction, std::string name) : owner_(owner), direction_(direction), name_(std::move(name)) {}
  Filter& Owner() const { return owner_; }
  PinDirection Direction() const { return direction_; }
  const std::string& Name() const { return name_; }
  Pin* ConnectedTo() const { return peer_; }
  bool IsConnected() const { return peer_ != nullptr; }
  const MediaType& ConnectionType() const { return type_; }
  // Hands a sample to the connected input; an unconnected output drops it.
  HRESULT Deliver(const MediaSample& sample) const;
  HRESULT DeliverEndOfStream() const;

 private:
  friend class Graph;
  Filter& owner_;
  PinDirection direction_;
  std::string name_;
  Pin* peer_ = nullptr;
  MediaType type_;
};

// Base of every filter. Input pins accept or refuse offered types; output
// pins propose theirs once the inputs they depend on are connected.
class Filter {
 public:
  explicit Filter(std::string kind) : kind_(std::move(kind)) {}
  virtual ~Filter() = default;
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& Kind() const { return kind_; }
  Graph* GetGraph() const { return graph_; }
  std::vector<Pin*> Pins() const;
  Pin* PinAt(PinDirection direction, size_t index) const;

  // Marker capabilities, the stand-ins for the playback renderers' interfaces.
  virtual bool IsAudioRenderer() const { return false; }
  virtual bool IsVideoRenderer() const { return false; }

  // Types an output pin offers, best first.
  virtual std::vector<MediaType> ProposedTypes(const Pin&) const { return {}; }
  // Types an input pin prefers (what a writer asks for).
  virtual std::vector<MediaType> PreferredTypes(const Pin&) const { return {}; }
  virtual HRESULT CheckInput(const Pin& input, const MediaType& type) = 0;
  virtual void OnConnected(Pin&) {}
  virtual void OnDisconnected(Pin&) {}

  // Run: prepare (downstream filters first). Stop: finish (upstream first).
  virtual HRESULT Run() { return S_OK; }
  virtual HRESULT Stop() { return S_OK; }
  virtual HRESULT Receive(const Pin& input, const MediaSample& sample) = 0;
  virtual HRESULT EndOfStream(const Pin& input);

  // Sources push their data from the graph's streaming thread.
  virtual bool IsSource() const { return false; }
  virtual HRESULT Stream() { return S_OK; }
  virtual HRESULT Duration(int64_t*) const { return E_NOTIMPL; }

 protected:
  Pin& AddPin(PinDirection direction, std::string name);
  void RemovePins(PinDirection direction);
  HRESULT DeliverEndOfStreamDownstream() const;

 private:
  friend class Graph;
  std::string kind_;
  std::string name_;
  Graph* graph_ = nullptr;
  std::vector<std::unique_ptr<Pin>> pins_;
};

// A filter that writes to a file it is given (File Writer, ASF writer).
class IFileSink {
 public:
  virtual ~IFileSink() = default;
  virtual HRESULT SetFileName(const std::string& path, const MediaType* type) = 0;
};

// The source: a demuxed file with one output pin per audio or video stream.
class SourceFilter;

class Graph {
 public:
  Graph();
  ~Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // Adds a filter under a name (a unique one is made when empty or taken).
  HRESULT AddFilter(std::unique_ptr<Filter> filter, const std::string& name, Filter** added = nullptr);
  HRESULT RemoveFilter(Filter* filter);
  std::vector<Filter*> Filters() const;

  // Builds the playback chains of a file: source, a decoder per audio or
  // video stream, and an audio or video renderer at the end of each.
  HRESULT RenderFile(const std::string& path);

  // Connects an output pin to an input pin; without a type the pins negotiate.
  HRESULT ConnectDirect(Pin* output, Pin* input, const MediaType* type = nullptr);
  // Breaks the connection of `pin` on both sides.
  HRESULT Disconnect(Pin* pin);

  // No clock: as fast as the filters allow. With the clock: real time.
  void SetSyncSource(bool useClock) { useClock_ = useClock; }
  bool HasClock() const { return useClock_; }

  HRESULT GetDuration(int64_t* duration) const;
  HRESULT GetCurrentPosition(int64_t* position) const;
  HRESULT GetPositions(int64_t* start, int64_t* stop) const;
  HRESULT SetPositions(int64_t start, int64_t stop);
  int64_t RangeStart() const { return start_; }
  int64_t RangeStop() const { return stop_; }

  HRESULT Run();
  HRESULT Stop();
  // Waits up to `ms` for the end of the run: S_OK with the event code, or
  // VFW_E_TIMEOUT with 0.
  HRESULT WaitForCompletion(int ms, long* eventCode);
  // Audio frames the decoders passed on since the last Run.
  int64_t AudioFramesDelivered() const { return audioFrames_.load(); }

  // Debug: a log of what the graph does (pass nullptr to end it).
  HRESULT SetLogFile(std::FILE* file);
  void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  // Called by sources and filters.
  void ReportPosition(int64_t position);
  void CountAudioFrames(int64_t frames) { audioFrames_ += frames; }
  void Abort(HRESULT hr);
  bool StopRequested() const { return stopRequested_.load(); }

 private:
  std::vector<Filter*> Ordered(bool upstreamFirst) const;
  void Stream();
  void Finish(long eventCode, HRESULT hr);

  std::vector<std::unique_ptr<Filter>> filters_;
  std::FILE* log_ = nullptr;
  bool useClock_ = true;
  int64_t start_ = 0;
  int64_t stop_ = kOpenEnd;
  std::atomic<int64_t> position_{0};
  std::atomic<int64_t> audioFrames_{0};
  std::atomic<bool> stopRequested_{false};
  std::thread thread_;
  bool running_ = false;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  long eventCode_ = 0;
  HRESULT abortResult_ = S_OK;
};

}  // namespace quaverly::mediagraph
