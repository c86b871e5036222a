/*
 * Adapts the callback-driven WMA decoder to the pull-style stream interface. Read lends the
 * caller's buffer to the decoder, waits for a block and takes the buffer back before returning;
 * opening, seeking and timing are passed on to the decoder.
 */
#include "streams/SndStreamWma.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "wmformat/WmTypes.h"

namespace quaverly::streams {
namespace {
using namespace std::chrono_literals;
}

// The decoder takes its paths from the base class's copy, because the parameter has already been
// moved from.
ISndStreamWMA::ISndStreamWMA(SndStreamEnvironment environment)
    : ISndStream(std::move(environment)), decoder_(environment_.programFolder, environment_.settingsFile) {
  streamKind_ = kStreamKind;
  extension_ = "wma";
}

ISndStreamWMA::~ISndStreamWMA() { (void)CloseStream(); }  // always 1

bool ISndStreamWMA::OpenStream(const std::filesystem::path& path) {
  fileName_ = path;
  bufferSize_ = kBufferSize;
  std::vector<uint8_t> format;
  if (wm::Failed(decoder_.Open(path, format))) return false;
  wm::WaveFormatEx f{};
  // Copied out of the byte buffer, which the decoder sizes well beyond this structure.
  std::memcpy(&f, format.data(), sizeof f);
  channels_ = f.channels;
  sampleRate_ = static_cast<int32_t>(f.samplesPerSec);
  SetBitrate(decoder_.bitrate());
  return true;
}

int ISndStreamWMA::CloseStream() {
  (void)decoder_.Stop();  // always succeeds
  return 1;
}

int64_t ISndStreamWMA::Seek(int64_t value, int mode) {
  int64_t milliseconds = 0;
  if (mode == kSeekPercent)
    milliseconds = decoder_.durationMs() * value / 100;
  else if (mode == kSeekMilliseconds)
    milliseconds = value;
  // The decoder takes an unsigned 32-bit time, so negative targets become 0 before the cast.
  milliseconds = std::clamp<int64_t>(milliseconds, 0, UINT32_MAX);
  if (wm::Failed(decoder_.Seek(static_cast<uint32_t>(milliseconds)))) return -1;
  return milliseconds;
}

uint32_t ISndStreamWMA::Read(uint8_t* buffer, uint32_t bytes) {
  decoder_.SetBuffer(buffer, bytes);
  const int64_t duration = decoder_.durationMs();
  percent_ = duration > 0 ? static_cast<int32_t>(int64_t{decoder_.lastSampleTimeMs()} * 100 / duration) : 0;
  if (decoder_.Finished()) {
    // A last block may still be on its way; give it about 100 ms.
    for (int i = 0; i < 5 && !decoder_.DataReady(); ++i) std::this_thread::sleep_for(20ms);
  } else {
    // Each Read lends one buffer to one block; the wait ends at the end of the file too.
    while (!decoder_.WaitForData(10ms) && !decoder_.Finished()) {
    }
  }
  // Must happen on every path: afterwards the decoder no longer holds a pointer to the caller's
  // memory.
  return decoder_.WithdrawBuffer();
}

}  // namespace quaverly::streams
