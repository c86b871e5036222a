// Sound streams: files read as interleaved 16-bit PCM in byte blocks, with
// their format, length and position. The rip job reads the intermediate
// files of its encode-from-file path through them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quaverly::streams {

// What a stream needs from the program: where the codec modules are and
// the settings file with the debug switches ("" reads no switches).
struct SndStreamEnvironment {
  std::filesystem::path programFolder;
  std::filesystem::path settingsFile;
};

class ISndStream {
 public:
  // Seek modes: a percentage (0..99) of the stream, or milliseconds.
  static constexpr int kSeekPercent = 101;
  static constexpr int kSeekMilliseconds = 102;

  virtual ~ISndStream() = default;
  ISndStream(const ISndStream&) = delete;
  ISndStream& operator=(const ISndStream&) = delete;

  virtual bool OpenStream(const std::filesystem::path& path);
  // 1 when closed; 0 when closing failed (the stream stays open).
  virtual int CloseStream();
  // The new position (frames for WAV, milliseconds for WMA); -1 when the
  // stream cannot seek.
  virtual int64_t Seek(int64_t value, int mode);
  // Up to `bytes` bytes of PCM; 0 at the end.
  virtual uint32_t Read(uint8_t* buffer, uint32_t bytes);
  virtual int64_t GetTotalTime();    // milliseconds
  virtual int64_t GetCurrentTime();  // milliseconds
  virtual void Flush() {}
  virtual void Pause() {}
  virtual void ShowInfo() {}
  virtual int32_t GetBitrate() const { return bitrate_; }
  virtual void SetBitrate(int32_t bitrate) { bitrate_ = bitrate; }

  int32_t streamKind() const { return streamKind_; }
  // The block size the stream prefers for Read, in bytes.
  uint32_t bufferSize() const { return bufferSize_; }
  int32_t channels() const { return channels_; }
  int32_t sampleRate() const { return sampleRate_; }
  // Progress of the reads; may pass 100 on the last one.
  int32_t percent() const { return percent_; }
  const std::filesystem::path& fileName() const { return fileName_; }
  const std::string& extension() const { return extension_; }

 protected:
  explicit ISndStream(SndStreamEnvironment environment) : environment_(std::move(environment)) {}

  SndStreamEnvironment environment_;
  int32_t streamKind_ = 0;
  uint32_t bufferSize_ = 4096;
  int32_t channels_ = 0;
  int32_t sampleRate_ = 0;
  int32_t percent_ = 0;
  std::filesystem::path fileName_;
  std::string extension_;

 private:
  int32_t bitrate_ = 0;
};

// The reader for `path` by its extension (case-insensitive): "wav" the WAV
// reader, "wma" the WMA reader, anything else the plug-in reader. The
// stream is not opened yet.
std::unique_ptr<ISndStream> CreateSndStream(const std::filesystem::path& path, const SndStreamEnvironment& environment);

}  // namespace quaverly::streams
