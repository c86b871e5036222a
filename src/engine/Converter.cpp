/*
 * Drives a conversion from a rendered source to the end of its graph and reports progress on the
 * way. A derived class supplies BuildGraph; Run calls it between the other hooks, polls the graph
 * and turns a failed result into an exception. The range in start_ and stop_ is set before Run,
 * adjusted by AfterBuild and then used by the polling loop to measure progress. SetRange has to
 * follow RenderSource when a real range is given, because it works from the graph's duration.
 */
#include "engine/Converter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/ConversionDialog.h"
#include "common/LogSink.h"
#include "common/Text.h"
#include "engine/TVException.h"

namespace quaverly::engine {

// The steady clock is not moved by changes of the system time. Milliseconds in 32 bits wrap after
// about 49.7 days, so only the difference between two readings has a meaning.
uint32_t TickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {

uint32_t TicksSince(uint32_t from, uint32_t now) {
  return now >= from ? now - from : now - from - 1;  // wrapped counter
}

}  // namespace

std::string FormatDuration(uint32_t ms) {
  // Fractions of a second are cut. 93784000 ms is 93784 s, which gives "1天02小时03分04秒".
  const uint32_t seconds = ms / 1000;
  const uint32_t days = seconds / 86400, h = seconds / 3600 % 24, m = seconds / 60 % 60, s = seconds % 60;
  if (days) return Format("%u天%02u小时%02u分%02u秒", days, h, m, s);
  if (h) return Format("%02u小时%02u分%02u秒", h, m, s);
  if (m) return Format("%02u分%02u秒", m, s);
  if (s) return Format("%02u秒", s);
  if (ms) return Format("%u毫秒", ms);
  return "0秒";
}

std::string StatusLine(const std::string& text) {
  std::string line;
  size_t chars = 0;
  for (size_t i = 0; i < text.size() && chars < kStatusWidth; ++chars) {
    size_t len = 1;
    const auto c = static_cast<unsigned char>(text[i]);
    // The width counts characters, not bytes: the lead byte tells the length of the UTF-8
    // sequence, so a cut does not split a character. The clamp below covers text that ends in the
    // middle of one.
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    len = std::min(len, text.size() - i);
    line.append(text, i, len);
    i += len;
  }
  line.append(kStatusWidth - chars, ' ');
  return line;
}

CConverter::CConverter(ConverterContext context)
    : context_(std::move(context)), graph_(std::make_unique<mg::Graph>()) {}

CConverter::~CConverter() {
  graph_.reset();  // stops a running graph before the log goes
  if (graphLog_) std::fclose(graphLog_);
}

void CConverter::Print(const std::string& text) const {
  if (context_.log) context_.log->Write(LogStream::kStandardOutput, text);
}

void CConverter::SetDebug(bool on) {
  debug_ = on;
  // No object table to register with here; the graph log is what debug mode keeps.
  if (on && graph_) SetGraphLog(context_.programDir / "gb.log");
}

void CConverter::SetGraphLog(const std::filesystem::path& path) {
  mg::HRESULT hr = mg::E_FAIL;
  // The log can be set once per converter: on a second call hr keeps E_FAIL and the check below
  // fails. Append mode keeps the lines of earlier runs.
  if (!graphLog_) {
    graphLog_ = std::fopen(path.c_str(), "a");
    if (graphLog_) hr = graph_->SetLogFile(graphLog_);
  }
  ThrowOnFailedHr(hr, QV_HERE);
}

void CConverter::SetRange(int64_t from, int64_t to) {
  if (from == -1 && to == -1) {
    start_ = 0;
    stop_ = mg::kOpenEnd;
    return;
  }
  ThrowOnFailedHr(graph_->GetDuration(&duration_), QV_HERE);
  // Bounds are in 1/10000 of the duration: with a duration of 60000, from = 2500 gives 15000 and
  // to = 5000 gives 30000.
  const int64_t start = from == -1 ? 0 : static_cast<int64_t>(static_cast<double>(duration_) * from * 0.0001);
  const int64_t stop = to == -1 ? duration_ : static_cast<int64_t>(static_cast<double>(duration_) * to * 0.0001);
  ThrowOnFailedHr(graph_->SetPositions(start, stop), QV_HERE);
  start_ = start;
  stop_ = stop;
  if (start_ == -1 || stop_ == -1) {
    start_ = 0;
    stop_ = mg::kOpenEnd;
  }
}

void CConverter::RenderSource(const std::string& path) {
  std::error_code ec;
  // With an error code `exists` returns false instead of throwing, so a path that cannot be
  // examined is also reported as a missing source.
  if (!std::filesystem::exists(path, ec)) ThrowOnKind(kKindMissingSource, QV_HERE);
  ThrowOnFailedHr(graph_->RenderFile(path), QV_HERE);
}

void CConverter::DetachClock() { graph_->SetSyncSource(false); }

void CConverter::AfterBuild() {
  int64_t current = 0, duration = 0;
  graph_->GetCurrentPosition(&current);
  if (mg::Failed(graph_->GetDuration(&duration))) duration = 0;
  if (duration != 0 && duration_ != mg::kOpenEnd && duration_ != 0 && duration != duration_) {
    const int64_t factor = duration / duration_;
    // An open end is a marker and not a position, so it is not scaled. If the duration went from
    // 1000 to 3000, the factor is 3 and a start of 200 becomes 600.
    if (stop_ != mg::kOpenEnd) stop_ = factor * stop_;
    start_ = factor * start_;
  }
  if (current != start_ && current != 0) start_ = current;
}

void CConverter::Run() {
  startTick_ = endTick_ = TickCount();
  BeforeBuild();
  BuildGraph();
  AfterBuild();
  // The result is held back until AfterRun has been called, so that hook also runs after a failed
  // or aborted graph.
  const mg::HRESULT hr = RunGraph();
  AfterRun();
  ThrowOnFailedHr(hr, QV_HERE);
  if (AudioOnly() && graph_->AudioFramesDelivered() == 0) ThrowOnKind(kKindNoSamples, QV_HERE);
  endTick_ = TickCount();
}

uint32_t CConverter::ElapsedMs() const { return TicksSince(startTick_, TickCount()); }
uint32_t CConverter::RunDuration() const { return TicksSince(startTick_, endTick_); }

mg::HRESULT CConverter::RunGraph() {
  if (debug_) Print("就要开始运行Graph，按确定继续！\n");
  mg::HRESULT hr = graph_->Run();
  if (mg::Failed(hr)) return hr;
  abortRequested_ = false;
  for (;;) {
    int64_t current = 0;
    graph_->GetCurrentPosition(&current);
    if (!UpdateProgress(current, start_, stop_)) break;
    long event = 0;
    graph_->WaitForCompletion(1000, &event);
    if (event != 0) break;
  }
  // The last progress update may see a stop request that came after the loop ended. Restoring the
  // saved flag keeps such a late request from turning a completed run into an abort.
  const bool aborted = abortRequested_;
  int64_t current = 0;
  graph_->GetCurrentPosition(&current);
  UpdateProgress(current, start_, stop_);
  abortRequested_ = aborted;
  hr = graph_->Stop();
  // A user abort leaves its partial file but is no success.
  if (!mg::Failed(hr) && abortRequested_) hr = mg::E_ABORT;
  return hr;
}

bool CConverter::UpdateProgress(int64_t current, int64_t start, int64_t stop) {
  int64_t end = stop;
  mg::HRESULT durationResult = mg::S_OK;
  if (stop == mg::kOpenEnd) durationResult = graph_->GetDuration(&end);
  const uint32_t elapsed = ElapsedMs();
  std::string status;
  // An empty range gives no progress to compute.
  if (mg::Failed(durationResult) || current < start || end <= start) {
    status = "用了" + FormatDuration(elapsed) + "，无进度信息。";
  } else {
    const double percent = static_cast<double>(current - start) * 100.0 / static_cast<double>(end - start);
    const int whole = static_cast<int>(percent);
    if (context_.dialog) {
      if (whole >= 0 && whole <= 100) context_.dialog->SetPercentText(context_.fileIndex, std::to_string(whole) + "%");
      context_.dialog->SetProgressPos(context_.fileIndex, whole);
    }
    char number[32];
    std::snprintf(number, sizeof number, "%.2f%%", percent);
    if (current == start) {
      status = std::string("完成") + number + "，用了" + FormatDuration(elapsed) + "。";
    } else {
      // Time left is the time per unit so far, multiplied by the units to go: 5000 ms for 200 of
      // 800 units leaves 15000 ms. The branch for current == start avoids dividing by zero, and
      // the clamp below keeps the conversion to 32 bits in range.
      const double remaining =
          static_cast<double>(elapsed) / static_cast<double>(current - start) * static_cast<double>(end - current);
      const uint32_t remainingMs = remaining > 0 ? (remaining < 4.0e9 ? static_cast<uint32_t>(remaining) : UINT32_MAX) : 0;
      status = std::string("完成") + number + "，用了" + FormatDuration(elapsed) + "，估计剩余" +
               FormatDuration(remainingMs) + "。";
    }
  }
  // Backspaces first: on a terminal the line overwrites the previous one.
  Print(std::string(kStatusWidth, '\b') + StatusLine(status));
  bool goOn = current < stop;
  if (context_.stop.stop_requested()) {
    abortRequested_ = true;
    goOn = false;
  }
  return goOn;
}

}  // namespace quaverly::engine
