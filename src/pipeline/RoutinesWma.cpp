// WAV to WMA, WMA/MP3 to WAV, WMA/MP3 to WMA and WMA/MP3 to MP3.
#include <filesystem>
#include <new>
#include <vector>

#include "pipeline/FileConverter.h"
#include "pipeline/Mp3Encoding.h"
#include "pipeline/SndFile.h"
#include "pipeline/TagTransfer.h"
#include "pipeline/WmaReader.h"
#include "pipeline/WmaWriter.h"

namespace quaverly {
namespace fs = std::filesystem;
namespace {

constexpr const char* kOutputFormatRefused = "Failed to Set Output Format, Please try lower or higher bitrate!";

// A WMA target is written from scratch, so an old file of that name goes
// first; but never when it is the source itself under another name.
bool RemoveOldTarget(const std::string& source, const std::string& target) {
  std::error_code ec;
  if (fs::equivalent(source, target, ec)) return false;
  fs::remove(target, ec);
  return true;
}

}  // namespace

int CFileConverter::WavToWma(const std::string& source, const std::string& target) {
  if (!LoadWmaWriterModule(*this)) return 0;
  SndFileReader input(source);
  if (!input.ok() || !input.SeekStart()) return 0;
  if (!RemoveOldTarget(source, target)) return 0;

  WmaWriter writer;
  if (wm::Failed(writer.Create(*this, target))) return 0;
  const auto channels = static_cast<uint32_t>(input.channels());
  const auto rate = static_cast<uint32_t>(input.sampleRate());
  if (wm::Failed(writer.SetInputFormat(channels, rate))) {
    errorText = " Failed to Set Input Format.";
    return 0;
  }
  if (wm::Failed(writer.SetOutputFormat(wmaBitrate * 1000, rate, channels))) {
    errorText = kOutputFormatRefused;
    return 0;
  }

  std::vector<int16_t> buffer(16384);
  const int64_t totalItems = input.frames() * input.channels();
  int64_t itemsRead = 0;
  while (const int64_t got = input.ReadItems(buffer.data(), static_cast<int64_t>(buffer.size()))) {
    // A write that fails (a full disk) fails the file rather than leaving
    // a silently short one.
    if (wm::Failed(writer.Write(buffer.data(), static_cast<std::size_t>(got)))) return 0;
    itemsRead += got;
    if (totalItems > 0) ReportFileProgress(static_cast<int>(itemsRead * 100 / totalItems));
    if (StopRequested()) return 0;
  }
  if (wm::Failed(writer.Finish())) return 0;
  writer.Release();
  ReportFileProgress(100);
  return input.Close() ? 1 : 0;
}

int CFileConverter::WmaToWav(const std::string& source, const std::string& target) {
  const int64_t duration = ReadWmaDuration(source);
  WmaReaderSession reader(source, target);
  if (IsProtectedSource(source)) return 0;
  if (!reader->Open()) {
    errorText = "Error opening input file";
    return 0;
  }
  SndFileWriter output(target, static_cast<int>(reader->outputRate), 2);
  if (!output.ok()) return 0;

  std::vector<int16_t> buffer(8192);
  DurationProgress progress(duration);
  int64_t sampleDuration = -1;
  while (const int got = reader->Fetch(buffer.data(), static_cast<int>(buffer.size()), sampleDuration)) {
    output.WriteItems(buffer.data(), got);
    if (const int percent = progress.Add(sampleDuration); percent >= 0) ReportFileProgress(percent);
    if (StopRequested()) return 0;
  }
  ReportFileProgress(100);
  // A failed write shows here: the writer remembers it.
  if (!output.Close()) return 0;
  return 1;
}

int CFileConverter::WmaToWma(const std::string& source, const std::string& target) {
  const int64_t duration = ReadWmaDuration(source);
  if (!LoadWmaWriterModule(*this)) return 0;
  WmaReaderSession reader(source, target);
  if (IsProtectedSource(source)) return 0;
  if (!reader->Open()) {
    errorText = "Error opening input file.";
    return 0;
  }
  if (!RemoveOldTarget(source, target)) return 0;

  WmaWriter writer;
  if (wm::Failed(writer.Create(*this, target))) return 0;
  if (wm::Failed(writer.SetInputFormat(2, reader->outputRate))) {
    errorText = "Failed to Set Input Format.";
    return 0;
  }
  if (wm::Failed(writer.SetOutputFormat(wmaBitrate * 1000, reader->outputRate, 2))) {
    errorText = kOutputFormatRefused;
    return 0;
  }

  std::vector<int16_t> buffer(16384);
  DurationProgress progress(duration);
  int64_t sampleDuration = -1;
  while (const int got = reader->Fetch(buffer.data(), static_cast<int>(buffer.size()), sampleDuration)) {
    if (wm::Failed(writer.Write(buffer.data(), static_cast<std::size_t>(got)))) return 0;
    if (const int percent = progress.Add(sampleDuration); percent >= 0) ReportFileProgress(percent);
    if (StopRequested()) return 0;
  }
  ReportFileProgress(100);
  if (wm::Failed(writer.Finish())) return 0;
  writer.Release();
  CopyAttributes(source, target);
  return 1;
}

int CFileConverter::WmaToMp3(const std::string& source, const std::string& target) {
  const int64_t duration = ReadWmaDuration(source);
  if (!LoadLameModule(*this)) return 0;
  WmaReaderSession reader(source, target);
  if (IsProtectedSource(source)) return 0;
  if (!reader->Open()) {
    errorText = "Error opening input file.";
    return 0;
  }
  Mp3TargetFile out(target);
  if (!out.get()) {
    errorText = "Error creating output file.";
    return 0;
  }
  lameConfig.dwSampleRate = reader->outputRate;
  SetMp3InputChannels(2);

  Mp3StreamWriter encoder(*this, out.get());
  std::vector<int16_t> buffer;
  try {
    if (encoder.Open() != BE_ERR_SUCCESSFUL) {
      errorText = "Error opening encoding stream";
      return 0;
    }
    buffer.resize(encoder.chunkItems());
  } catch (const std::bad_alloc&) {
    errorText = "Out of memory";
    return 0;
  }

  DurationProgress progress(duration);
  int64_t sampleDuration = -1;
  while (const int got = reader->Fetch(buffer.data(), static_cast<int>(buffer.size()), sampleDuration)) {
    if (!encoder.Encode(buffer.data(), static_cast<std::size_t>(got))) {
      if (encoder.writeFailed()) errorText = "Output file write error.";
      return 0;
    }
    if (const int percent = progress.Add(sampleDuration); percent >= 0) ReportFileProgress(percent);
    if (StopRequested()) return 0;
  }
  ReportFileProgress(100);
  if (bool writeFailed = false; !FinishMp3Target(encoder, out, writeFailed)) {
    if (writeFailed) errorText = "Output file write error";
    return 0;
  }
  // The Info/LAME frame carries the gapless values, so the MP3 decodes to
  // the source's length.
  WriteMp3InfoHeader(*this, target);
  CopyAttributes(source, target);
  return 1;
}

}  // namespace quaverly
