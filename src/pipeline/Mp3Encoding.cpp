/*
 * Encodes 16-bit items to MP3 through a module loaded at run time. LoadLameModule must succeed
 * first, since the writer calls through the converter's module pointer. Then Open, Encode as often
 * as needed and FinishMp3Target run in that order, with WriteMp3InfoHeader last, once stream and
 * file are closed. Module output passes through one buffer, sized in Open, to the target file, and
 * writeFailed separates file errors from encoder errors.
 */
#include "pipeline/Mp3Encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pipeline/FileConverter.h"
#include "pipeline/LameModule.h"

namespace quaverly {

Result LoadLameModule(CFileConverter& converter) {
  if (converter.lame) return Result::Ok();
  // The converter's own pointer is read without the lock because one thread uses it; the record
  // shared by the job's converters needs it, and holding it while loading keeps two threads from
  // loading the module twice.
  std::lock_guard lock(converter.modules->loading);
  if (converter.modules->lame) {
    converter.lame = converter.modules->lame;
    return Result::Ok();
  }
  auto lame = std::make_shared<LameModule>();
  lame->module = SharedModule(converter.programDir / "lame_enc.so");
  if (!lame->module.loaded())
    return Result::Error("Error loading lame_enc.DLL - you can probably find this somewhere on the web.");
  const SharedModule& m = lame->module;
  lame->initStream = m.Function<BEINITSTREAM>("beInitStream");
  lame->encodeChunk = m.Function<BEENCODECHUNK>("beEncodeChunk");
  lame->deinitStream = m.Function<BEDEINITSTREAM>("beDeinitStream");
  lame->closeStream = m.Function<BECLOSESTREAM>("beCloseStream");
  lame->version = m.Function<BEVERSION>("beVersion");
  lame->writeVbrHeader = m.Function<BEWRITEVBRHEADER>("beWriteVBRHeader");
  if (!lame->initStream || !lame->encodeChunk || !lame->deinitStream || !lame->closeStream || !lame->version ||
      !lame->writeVbrHeader)
    return Result::Error("Unable to get LAME interfaces: your lame_enc.dll is bad?");
  lame->version(&lame->versionInfo);
  // Shared only once all entry points and the version are filled in. A failed load returns earlier
  // and leaves both pointers null, so a later call tries again.
  converter.modules->lame = lame;
  converter.lame = std::move(lame);
  return Result::Ok();
}

std::string CreateOutputFailure() { return std::string("Error creating output file: ") + std::strerror(errno); }

Mp3StreamWriter::Mp3StreamWriter(CFileConverter& converter, std::FILE* target)
    : converter_(converter), target_(target) {}

Mp3StreamWriter::~Mp3StreamWriter() {
  // Goes through the converter's module pointer, so the converter must outlive this writer.
  if (open_) converter_.lame->closeStream(stream_);
}

BE_ERR Mp3StreamWriter::Open() {
  uint32_t outSize = 0;
  const BE_ERR e = converter_.lame->initStream(&converter_.lameConfig, &chunkItems_, &outSize, &stream_);
  if (e != BE_ERR_SUCCESSFUL) return e;
  // Set before the resize, so that the destructor closes the stream if the allocation throws.
  open_ = true;
  output_.resize(outSize);  // may throw std::bad_alloc: the caller reports it
  return e;
}

bool Mp3StreamWriter::WriteOut(uint32_t bytes) {
  if (bytes == 0) return true;
  if (bytes > output_.size() || std::fwrite(output_.data(), 1, bytes, target_) != bytes) {
    writeFailed_ = true;
    return false;
  }
  return true;
}

bool Mp3StreamWriter::Encode(const int16_t* items, std::size_t count) {
  if (!open_) return false;
  if (converter_.mp3FoldToMono) {
    // Mono chosen for a stereo source: each frame's two items become their
    // mean, one encoder chunk at a time.
    while (count >= 2) {
      // The folded record is mono, so one frame is one encoder item and the chunk size limits
      // frames here.
      const std::size_t frames = std::min<std::size_t>(count / 2, chunkItems_);
      mono_.resize(frames);
      // The sum is formed in int and cannot overflow: 32767 and 32767 give 32767. Division drops
      // the fraction towards zero, so 3 and -4 give 0.
      for (std::size_t i = 0; i < frames; ++i) mono_[i] = static_cast<int16_t>((items[2 * i] + items[2 * i + 1]) / 2);
      if (!EncodeChunks(mono_.data(), frames)) return false;
      items += 2 * frames;
      count -= 2 * frames;
    }
    return true;
  }
  return EncodeChunks(items, count);
}

bool Mp3StreamWriter::EncodeChunks(const int16_t* items, std::size_t count) {
  // The encoder takes at most its announced chunk per call.
  while (count > 0) {
    // With a chunk of 1000 items, 2500 items go in as 1000, 1000 and 500.
    const auto n = static_cast<uint32_t>(std::min<std::size_t>(count, chunkItems_));
    uint32_t produced = 0;
    if (converter_.lame->encodeChunk(stream_, n, items, output_.data(), &produced) != BE_ERR_SUCCESSFUL) return false;
    if (!WriteOut(produced)) return false;
    items += n;
    count -= n;
  }
  return true;
}

bool Mp3StreamWriter::Finish() {
  if (!open_) return false;
  uint32_t produced = 0;
  const bool flushed = converter_.lame->deinitStream(stream_, output_.data(), &produced) == BE_ERR_SUCCESSFUL;
  const bool written = flushed && WriteOut(produced);
  // Cleared on failure too, so the destructor does not close the stream a second time.
  open_ = false;
  converter_.lame->closeStream(stream_);
  return written;
}

bool Mp3TargetFile::Close() {
  if (!file_) return false;
  // ferror also catches an error left by an earlier write. The result is kept until after fclose,
  // so the file is closed even when the flush fails.
  const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
  const bool closed = std::fclose(file_) == 0;
  // A second call, such as the destructor's, finds null and does nothing but return false.
  file_ = nullptr;
  return flushed && closed;
}

void WriteMp3InfoHeader(CFileConverter& converter, const std::string& target) {
  if (!converter.lame || !converter.lameConfig.bWriteVBRHeader) return;
  // The module hands the header of the stream this thread closed last to
  // "beWriteVBRHeader" (which is told only a file name): a conversion runs
  // on one thread from start to end, so close and header stay together
  // however many conversions run at once.
  if (converter.lame->writeVbrHeader(target.c_str()) != BE_ERR_SUCCESSFUL)
    converter.Log().Write(LogStream::kStandardError, "Could not write the VBR header of " + target + "\n");
}

bool FinishMp3Target(Mp3StreamWriter& encoder, Mp3TargetFile& target, bool& writeFailed) {
  if (!encoder.Finish()) {
    // False here means the encoder itself failed. The target stays open and is closed by its own
    // destructor.
    writeFailed = encoder.writeFailed();
    return false;
  }
  writeFailed = !target.Close();
  return !writeFailed;
}

}  // namespace quaverly
