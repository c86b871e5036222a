#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

#include "MediaGraph.h"

namespace quaverly {
class IConversionDialog;
class ILogSink;
}

namespace quaverly::engine {

namespace mg = quaverly::mediagraph;

// What every converter reports to and where it finds its data.
struct ConverterContext {
  IConversionDialog* dialog = nullptr;  // not owned
  std::stop_token stop;                 // the job's Stop
  std::filesystem::path programDir;     // built-in profiles, the graph log
  ILogSink* log = nullptr;              // status lines and notices; dropped when null
  int fileIndex = 0;                    // the file's place in the job, for the dialog
};

// Milliseconds as "%D天%H小时%M分%S秒" down to "%S秒", "%d毫秒" or "0秒".
std::string FormatDuration(uint32_t ms);

// The status text fitted to exactly 79 characters (cut or padded with blanks).
std::string StatusLine(const std::string& text);
constexpr size_t kStatusWidth = 79;

// One filter graph for one source/target pair: restricted to a range, run
// without a clock, progress to the dialog and the log, torn down with the
// object.
class CConverter {
 public:
  explicit CConverter(ConverterContext context);
  virtual ~CConverter();
  CConverter(const CConverter&) = delete;
  CConverter& operator=(const CConverter&) = delete;

  void SetDebug(bool on);
  void SetGraphLog(const std::filesystem::path& path);
  // from/to in 1/10000 of the duration; -1 is an open end.
  void SetRange(int64_t from, int64_t to);
  void DetachClock();
  // Renders the source into its playback chains; a missing file is kind 0x80000008.
  void RenderSource(const std::string& path);
  // Builds and runs the graph; throws CTVException on failure.
  void Run();

  uint32_t ElapsedMs() const;
  uint32_t RunDuration() const;
  int64_t RangeStart() const { return start_; }
  int64_t RangeStop() const { return stop_; }
  mg::Graph& Graph() { return *graph_; }

  virtual void BuildGraph() = 0;
  virtual void BeforeBuild() {}
  virtual void AfterBuild();
  virtual void AfterRun() {}
  // Targets that are nothing but sound: a run that wrote none failed.
  virtual bool AudioOnly() const { return false; }
  // Reports progress; false ends the run (range done or Stop).
  virtual bool UpdateProgress(int64_t current, int64_t start, int64_t stop);
  // Runs the graph to its end; the result of stopping it (E_ABORT after a user abort).
  mg::HRESULT RunGraph();

 protected:
  // A standard-output text of the engine, to the context's log.
  void Print(const std::string& text) const;
  ConverterContext context_;
  uint32_t startTick_ = 0;
  uint32_t endTick_ = 0;
  int64_t start_ = 0;
  int64_t stop_ = mg::kOpenEnd;
  int64_t duration_ = mg::kOpenEnd;
  std::FILE* graphLog_ = nullptr;
  bool debug_ = false;
  std::unique_ptr<mg::Graph> graph_;
  bool abortRequested_ = false;
};

uint32_t TickCount();

}  // namespace quaverly::engine
