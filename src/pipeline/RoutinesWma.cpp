// WAV to WMA, WMA/MP3 to WAV, WMA/MP3 to WMA and WMA/MP3 to MP3.
#include <new>
#include <vector>

#include "pipeline/FileConverter.h"
#include "pipeline/Mp3Encoding.h"
#include "pipeline/SndFile.h"
#include "pipeline/WmaReader.h"
#include "pipeline/WmaWriter.h"

namespace quaverly {
namespace {

// Texts shared by at least two of the routes below, so the same failure reads the same in each.
constexpr const char* kOutputFormatRefused = "Failed to Set Output Format, Please try lower or higher bitrate!";
constexpr const char* kWriterNotCreated = "Failed to Create Audio Writer";
constexpr const char* kProtectedSource = "The source is protected content";
constexpr const char* kWmaFinishFailed = "Failed to complete the WMA file";

}  // namespace

// Loads the writer module first, then opens the source, whose rate and channels set both formats
// of the writer. Unlike OggToWma, it asks for output in the source's own layout, with no folding
// to stereo.
Result CFileConverter::WavToWma(const std::string& source, const std::string& target) {
  if (Result loaded = LoadWmaWriterModule(*this); !loaded) return loaded;
  SndFileReader input(source);
  if (!input.ok()) return Result::Error(input.failure());
  if (!input.SeekStart()) return Result::Error("Error opening input file: cannot seek to its start");

  WmaWriter writer;
  if (wm::Failed(writer.Create(*this, target))) return Result::Error(kWriterNotCreated);
  const auto channels = static_cast<uint32_t>(input.channels());
  const auto rate = static_cast<uint32_t>(input.sampleRate());
  if (wm::Failed(writer.SetInputFormat(channels, rate))) return Result::Error(" Failed to Set Input Format.");
  // The bitrate is multiplied by 1,000 for the writer, so 128 is passed as 128,000. Not every
  // combination with the source's rate and channels is accepted, hence the hint in the error text.
  if (wm::Failed(writer.SetOutputFormat(wmaBitrate * 1000, rate, channels)))
    return Result::Error(kOutputFormatRefused);

  // 16,384 items are 8,192 stereo frames. ReadItems cuts the request to whole frames, so a
  // six-channel source gives at most 16,380.
  std::vector<int16_t> buffer(16384);
  const int64_t totalItems = input.frames() * input.channels();
  int64_t itemsRead = 0;
  while (const int64_t got = input.ReadItems(buffer.data(), static_cast<int64_t>(buffer.size()))) {
    // A write that fails (a full disk) fails the file rather than leaving
    // a silently short one.
    if (wm::Failed(writer.Write(buffer.data(), static_cast<std::size_t>(got))))
      return Result::Error(kOutputWriteError);
    itemsRead += got;
    if (totalItems > 0) ReportFileProgress(static_cast<int>(itemsRead * 100 / totalItems));
    // Tested after the block was written, so a stop takes effect between blocks. It returns
    // without Finish, and the WMA file is not completed.
    if (StopRequested()) return Stopped();
  }
  // Completes the file, so its result decides success; the writer is released and 100 percent
  // reported only after it.
  if (wm::Failed(writer.Finish())) return Result::Error(kWmaFinishFailed);
  writer.Release();
  ReportFileProgress(100);
  if (!input.Close()) return Result::Error("Error closing input file");
  return Result::Ok();
}

// Needs no module of its own: the reader's stereo items go straight into a 16-bit WAV file at the
// reader's output rate.
Result CFileConverter::WmaToWav(const std::string& source, const std::string& target) {
  const int64_t duration = ReadWmaDuration(source, Log());
  WmaReaderSession reader(wmaReader, source, target);
  if (IsProtectedSource(source)) return Result::Error(kProtectedSource);
  if (!reader->Open()) return Result::Error("Error opening input file");
  SndFileWriter output(target, static_cast<int>(reader->outputRate), 2);
  if (!output.ok()) return Result::Error(output.failure());

  std::vector<int16_t> buffer(8192);
  // Adds up the block durations that Fetch hands back and sets them against the duration read at
  // the start. A negative answer means there is nothing to report for that block.
  DurationProgress progress(duration);
  int64_t sampleDuration = -1;
  while (const int got = reader->Fetch(buffer.data(), static_cast<int>(buffer.size()), sampleDuration)) {
    if (!output.WriteItems(buffer.data(), got)) return Result::Error(kOutputWriteError);
    if (const int percent = progress.Add(sampleDuration); percent >= 0) ReportFileProgress(percent);
    if (StopRequested()) return Stopped();
  }
  ReportFileProgress(100);
  // An error can surface as late as the closing of the file, so the result is checked here instead
  // of being left to the destructor.
  if (!output.Close()) return Result::Error(kOutputWriteError);
  return Result::Ok();
}

// Decodes and encodes again even though source and target may share a format, which is how the new
// bitrate takes effect.
Result CFileConverter::WmaToWma(const std::string& source, const std::string& target) {
  const int64_t duration = ReadWmaDuration(source, Log());
  if (Result loaded = LoadWmaWriterModule(*this); !loaded) return loaded;
  WmaReaderSession reader(wmaReader, source, target);
  if (IsProtectedSource(source)) return Result::Error(kProtectedSource);
  if (!reader->Open()) return Result::Error("Error opening input file.");

  WmaWriter writer;
  if (wm::Failed(writer.Create(*this, target))) return Result::Error(kWriterNotCreated);
  // Input and output use the same rate and two channels, so only the bitrate is chosen here; a
  // 48,000 Hz reader gives a 48,000 Hz file.
  if (wm::Failed(writer.SetInputFormat(2, reader->outputRate))) return Result::Error("Failed to Set Input Format.");
  if (wm::Failed(writer.SetOutputFormat(wmaBitrate * 1000, reader->outputRate, 2)))
    return Result::Error(kOutputFormatRefused);

  std::vector<int16_t> buffer(16384);
  DurationProgress progress(duration);
  int64_t sampleDuration = -1;
  while (const int got = reader->Fetch(buffer.data(), static_cast<int>(buffer.size()), sampleDuration)) {
    if (wm::Failed(writer.Write(buffer.data(), static_cast<std::size_t>(got))))
      return Result::Error(kOutputWriteError);
    if (const int percent = progress.Add(sampleDuration); percent >= 0) ReportFileProgress(percent);
    if (StopRequested()) return Stopped();
  }
  ReportFileProgress(100);
  if (wm::Failed(writer.Finish())) return Result::Error(kWmaFinishFailed);
  writer.Release();
  return Result::Ok();
}

// The reader delivers stereo whatever the source has, so the encoder is set to two channels and no
// downmix is needed.
Result CFileConverter::WmaToMp3(const std::string& source, const std::string& target) {
  const int64_t duration = ReadWmaDuration(source, Log());
  if (Result loaded = LoadLameModule(*this); !loaded) return loaded;
  WmaReaderSession reader(wmaReader, source, target);
  if (IsProtectedSource(source)) return Result::Error(kProtectedSource);
  if (!reader->Open()) return Result::Error("Error opening input file.");
  Mp3TargetFile out(target);
  if (!out.get()) return Result::Error(CreateOutputFailure());
  // Has to be set before the encoder opens, and can only be known once the reader has.
  lameConfig.dwSampleRate = reader->outputRate;
  SetMp3InputChannels(2);

  // Declared after `out`, so on an early return it is destroyed before the file whose handle it
  // was given.
  Mp3StreamWriter encoder(*this, out.get());
  std::vector<int16_t> buffer;
  try {
    if (encoder.Open() != BE_ERR_SUCCESSFUL) return Result::Error("Error opening encoding stream");
    // The chunk size is known only after Open. With a buffer of that size, a fetched block never
    // exceeds one chunk.
    buffer.resize(encoder.chunkItems());
  } catch (const std::bad_alloc&) {
    return Result::Error("Out of memory");
  }

  DurationProgress progress(duration);
  int64_t sampleDuration = -1;
  while (const int got = reader->Fetch(buffer.data(), static_cast<int>(buffer.size()), sampleDuration)) {
    if (!encoder.Encode(buffer.data(), static_cast<std::size_t>(got)))
      return Result::Error(encoder.writeFailed() ? "Output file write error." : "MP3 encoding failed");
    if (const int percent = progress.Add(sampleDuration); percent >= 0) ReportFileProgress(percent);
    if (StopRequested()) return Stopped();
  }
  ReportFileProgress(100);
  // The flag tells a full or failing disk from an encoder error, so the user gets the matching
  // text.
  if (bool writeFailed = false; !FinishMp3Target(encoder, out, writeFailed))
    return Result::Error(writeFailed ? kOutputWriteError : "MP3 encoding failed");
  // The Info/LAME frame carries the gapless values, so the MP3 decodes to
  // the source's length.
  WriteMp3InfoHeader(*this, target);
  return Result::Ok();
}

}  // namespace quaverly
