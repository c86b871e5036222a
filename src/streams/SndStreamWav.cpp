/*
 * Reads WAV files as 16-bit PCM through the sound library, counting in frames inside and in bytes
 * towards the caller. OpenStream measures the length by seeking to the end, and Seek and Read keep
 * a byte count from which the percentage is worked out.
 */
#include "streams/SndStreamWav.h"

#include <algorithm>

namespace quaverly::streams {

ISndStreamWAV::ISndStreamWAV(SndStreamEnvironment environment) : ISndStream(std::move(environment)) {
  extension_ = "wav";
  if (!environment_.settingsFile.empty()) log_ = ModuleLog(environment_.settingsFile, "DebugISndStreamWav");
}

ISndStreamWAV::~ISndStreamWAV() { (void)CloseStream(); }  // the handle's owner retries a failed close

bool ISndStreamWAV::OpenStream(const std::filesystem::path& path) {
  fileName_ = path;
  bufferSize_ = kBufferSize;
  auto module = LibSndModule::Load(environment_.programFolder);
  SndInfo info{};
  // A module that failed to load becomes a failed open, so both cases share the branch below.
  auto opened = module ? SndFileHandle::OpenRead(module.value(), path, info) : ResultOf<SndFileHandle>(module.status());
  if (!opened) {
    QV_DEBUG(log_, "ISndStreamWAV::OpenStream( %s ) failed ", path.c_str());
    return false;
  }
  file_ = std::move(opened.value());
  channels_ = static_cast<int32_t>(info.channels);
  sampleRate_ = static_cast<int32_t>(info.sampleRate);
  // Bits per second: 44100 Hz, 16 bits and 2 channels give 1411200.
  SetBitrate(static_cast<int32_t>(info.sampleRate * info.bitsPerSample * info.channels));
  // Counted from the end of the file: the record's count stops at 32 bits.
  frames_ = std::max<int64_t>(file_.Seek(0, SND_SEEK_END), 0);
  // Read hands out 16-bit items whatever the file holds.
  totalBytes_ = frames_ * 2 * channels_;
  bytesHandedOut_ = 0;
  // The length was measured at the end of the file, so reading must be set back to the first
  // frame.
  if (file_.Seek(0, SND_SEEK_SET) != 0) {
    QV_DEBUG(log_, "ISndStreamWAV::OpenStream( %s ) failed ", path.c_str());
    (void)file_.Close();  // opened for reading only
    return false;
  }
  return true;
}

int ISndStreamWAV::CloseStream() {
  if (!file_.is_open()) return 1;
  return file_.Close().ok() ? 1 : 0;
}

int64_t ISndStreamWAV::Seek(int64_t value, int mode) {
  Flush();
  int64_t frame = 0;
  // At 44100 Hz, 1500 ms is frame 66150, which the rounding below lowers to 66148.
  if (mode == kSeekPercent)
    frame = frames_ * std::clamp<int64_t>(value, 0, 99) / 100;
  else if (mode == kSeekMilliseconds)
    frame = static_cast<int64_t>(sampleRate_) * value / 1000;
  frame = std::clamp<int64_t>(frame, 0, frames_);
  frame -= frame % 4;
  const int64_t position = file_.Seek(frame, SND_SEEK_SET);
  // Progress continues from the new place; a failed seek leaves it as it was.
  if (position >= 0) bytesHandedOut_ = position * 2 * channels_;
  return position;
}

uint32_t ISndStreamWAV::Read(uint8_t* buffer, uint32_t bytes) {
  // Counts the bytes asked for: with 30000 in total, the third read of 12000 gives 120 percent.
  bytesHandedOut_ += bytes;
  percent_ = totalBytes_ > 0 ? static_cast<int32_t>(bytesHandedOut_ * 100 / totalBytes_) : 0;
  return static_cast<uint32_t>(file_.Read(reinterpret_cast<int16_t*>(buffer), bytes / 2) * 2);
}

// Dividing first gives whole seconds: 100000 frames at 44100 Hz are 2000 ms.
int64_t ISndStreamWAV::GetTotalTime() { return sampleRate_ > 0 ? frames_ / sampleRate_ * 1000 : 0; }

int64_t ISndStreamWAV::GetCurrentTime() {
  if (sampleRate_ <= 0) return 0;
  return std::max<int64_t>(file_.Seek(0, SND_SEEK_CUR), 0) / sampleRate_ * 1000;
}

}  // namespace quaverly::streams
