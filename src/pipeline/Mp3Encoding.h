#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/Result.h"
#include "lame_enc_api.h"

namespace quaverly {

class CFileConverter;

// Loads lame_enc.so from the program folder on the converter's first MP3
// routine (later calls reuse it); the error says why it cannot be used.
Result LoadLameModule(CFileConverter& converter);

// One MP3 encoding stream through the loaded module, writing to an open
// target file. The record is the converter's `lameConfig` as the caller
// left it (input rate and channel mode set per file). Input blocks of any
// size are fed to the encoder in slices of at most the announced chunk.
class Mp3StreamWriter {
 public:
  Mp3StreamWriter(CFileConverter& converter, std::FILE* target);
  ~Mp3StreamWriter();  // closes the stream if Finish() was not reached
  Mp3StreamWriter(const Mp3StreamWriter&) = delete;
  Mp3StreamWriter& operator=(const Mp3StreamWriter&) = delete;

  // "beInitStream"; returns its code (0 = success). The output buffer is
  // allocated here: std::bad_alloc propagates (the stream is then closed
  // by the destructor) so the caller can say "Out of memory".
  BE_ERR Open();
  // Items the encoder takes per call (valid after Open).
  uint32_t chunkItems() const { return chunkItems_; }
  // Encodes and writes `count` interleaved items; false on an encoder
  // error or a short write (`writeFailed()` tells which).
  bool Encode(const int16_t* items, std::size_t count);
  // Flushes ("beDeinitStream"), writes the rest and closes the stream.
  bool Finish();
  bool writeFailed() const { return writeFailed_; }

 private:
  bool WriteOut(uint32_t bytes);
  bool EncodeChunks(const int16_t* items, std::size_t count);

  CFileConverter& converter_;
  std::FILE* target_;
  HBE_STREAM stream_ = 0;
  bool open_ = false;
  bool writeFailed_ = false;
  uint32_t chunkItems_ = 0;
  std::vector<uint8_t> output_;
  std::vector<int16_t> mono_;  // one chunk of folded frames
};

// An MP3 (or Ogg) target opened with stdio mode "wb+". Close() reports
// whether every buffered byte reached the file (a full disk may show up
// only there).
class Mp3TargetFile {
 public:
  explicit Mp3TargetFile(const std::string& path) : file_(std::fopen(path.c_str(), "wb+")) {}
  ~Mp3TargetFile() { Close(); }
  Mp3TargetFile(const Mp3TargetFile&) = delete;
  Mp3TargetFile& operator=(const Mp3TargetFile&) = delete;

  std::FILE* get() const { return file_; }
  bool Close();

 private:
  std::FILE* file_;
};

// Flushes the stream and closes the target. False on failure; `writeFailed`
// then tells a short write or failed close from an encoder error, which
// each routine reports in its own words.
bool FinishMp3Target(Mp3StreamWriter& encoder, Mp3TargetFile& target, bool& writeFailed);

// After the target file is closed: writes the Info/LAME header frame when
// the record asks for one. A file without it still plays (only its
// gapless length is lost), so a failure is a warning in the job's log.
void WriteMp3InfoHeader(CFileConverter& converter, const std::string& target);

// The texts of the MP3-writing routines' failures.
inline constexpr const char* kOutputWriteError = "Output file write error";
// "Error creating output file: <the system's reason>" (errno as left by the
// failed open).
std::string CreateOutputFailure();

}  // namespace quaverly
