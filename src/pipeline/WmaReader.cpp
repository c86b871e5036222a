/*
 * Decodes a source into 16-bit items through a sync reader, and looks up a source's length and
 * protection. Open installs a reader only after its format and sample size queries succeed. Fetch
 * then drains one decoded sample after another, keeping the unread rest of a sample for the next
 * call.
 */
#include "pipeline/WmaReader.h"

#include <taglib/fileref.h>

#include <algorithm>
#include <cstring>

#include "common/InputKind.h"

#include "wmformat/ContentProtection.h"
#include "wmformat/MetadataEditor.h"

namespace quaverly {

void WmaReaderState::Reset() {
  Close();
  sourcePath.clear();
  targetPath.clear();
  outputRate = 0;
}

bool WmaReaderState::Open() { return Open(wm::WMCreateSyncReader()); }

// Reset clears the paths, so sourcePath has to be set after it and before this call. On failure
// outputRate keeps its previous value.
bool WmaReaderState::Open(std::unique_ptr<wm::IWmSyncReader> reader) {
  Close();
  if (!reader) return false;
  wm::WaveFormatEx format{};
  uint32_t maxSample = 0;
  if (reader->Open(sourcePath) != wm::S_OK || reader->GetOutputFormat(format) != wm::S_OK ||
      reader->GetMaxOutputSampleSize(maxSample) != wm::S_OK)
    return false;
  outputRate = format.samplesPerSec;
  reader_ = std::move(reader);
  return true;
}

// A call may span samples. For 1000 items (2000 bytes) and samples of 1500 bytes, it copies the
// first sample whole and 500 bytes of the second, and leaves 1000 bytes for the next call.
int WmaReaderState::Fetch(int16_t* buffer, int count, int64_t& sampleDuration) {
  sampleDuration = -1;
  if (endReached_ || count <= 0 || !reader_) return 0;
  auto* out = reinterpret_cast<uint8_t*>(buffer);
  const std::size_t wanted = static_cast<std::size_t>(count) * 2;
  std::size_t copied = 0;
  while (copied < wanted) {
    // A sample without data leaves bytesLeft_ at 0, so the loop simply takes the next one.
    if (!haveSample_ || bytesLeft_ == 0) {
      haveSample_ = false;
      const wm::HRESULT hr = reader_->GetNextSample(sample_);
      if (hr != wm::S_OK) {
        if (hr == wm::NS_E_NO_MORE_SAMPLES) endReached_ = true;
        break;
      }
      sampleDuration = sample_.duration;
      haveSample_ = true;
      readPos_ = 0;
      bytesLeft_ = static_cast<uint32_t>(sample_.data.size());
      continue;
    }
    const std::size_t n = std::min<std::size_t>(bytesLeft_, wanted - copied);
    std::memcpy(out + copied, sample_.data.data() + readPos_, n);
    readPos_ += n;
    bytesLeft_ -= static_cast<uint32_t>(n);
    copied += n;
  }
  return static_cast<int>(copied / 2);
}

void WmaReaderState::Close() {
  if (reader_) reader_->Close();
  reader_.reset();
  haveSample_ = false;
  sample_.data.clear();
  readPos_ = 0;
  bytesLeft_ = 0;
  endReached_ = false;
}

int64_t ReadWmaDuration(const std::string& path, ILogSink& log) {
  // The editor opens only the WMA, MP3 and Ogg kinds; FLAC, M4A and the
  // like tell their length through TagLib.
  if (ClassifyInput(path) == kInputOther) {
    const TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
    const TagLib::AudioProperties* audio = ref.isNull() ? nullptr : ref.audioProperties();
    // One millisecond is 10,000 units of 100 ns. The value is widened first, since a 32-bit
    // product would overflow after about 214 seconds.
    return audio ? int64_t{audio->lengthInMilliseconds()} * 10000 : 0;
  }
  wm::WmMetadataEditor editor;
  if (wm::Failed(editor.Open(path))) {
    log.Write(LogStream::kStandardOutput, "未能为元数据传输打开源文件。\n");
    return 0;
  }
  uint16_t stream = wm::kAnyStream;
  wm::WmAttrType type{};
  uint64_t value = 0;
  uint32_t length = sizeof value;
  if (editor.GetAttributeByName(&stream, "Duration", &type, reinterpret_cast<uint8_t*>(&value), &length) != wm::S_OK ||
      type != wm::kAttrQword)
    return 0;
  return static_cast<int64_t>(value);
}

bool IsProtectedSource(const std::string& path) {
  bool isProtected = false;
  return wm::WMIsContentProtected(path, &isProtected) == wm::S_OK && isProtected;
}

// Durations of 30,000,000 so far against 120,000,000 give 25. The result is not capped, so it
// passes 100 when the samples add up to more than the stated duration.
int DurationProgress::Add(int64_t sampleDuration) {
  if (sampleDuration < 0) return -1;
  total_ += sampleDuration;
  if (duration_ == 0) return -1;
  return static_cast<int>(total_ * 100 / duration_);
}

}  // namespace quaverly
