/*
 * Encodes a caller's 16-bit PCM into a file and tags it at the end. The calls have an order: the
 * input format, then the output format, which opens the encoder, then any number of writes, then
 * Finish. Attributes are only collected until Finish, which closes the audio first and then
 * reopens the file by path in the metadata editor.
 */
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "wmaudio/RefCounted.h"
#include "wmaudio/WmAudioApi.h"
#include "wmformat/MetadataEditor.h"
#include "wmformat/WmaEncoder.h"

namespace quaverly::wm {
namespace {

class AudioWriter final : public RefCounted<IWMAudioWriter, AudioWriter> {
 public:
  explicit AudioWriter(std::string path) : path_(std::move(path)) {}
  ~AudioWriter() = default;

  HRESULT SetAttribute(const char* name, WmAttrType type, const uint8_t* value, uint32_t length) override {
    if (!name || (!value && length)) return E_POINTER;
    const std::string n = name;
    // Answered at once and never stored, so it does not end up in the file as a tag. A value that
    // does not read as a number is invalid, zero is accepted and anything else is refused.
    if (n == "use_drm") {
      WmAttribute a{type, std::vector<uint8_t>(value, value + length)};
      uint64_t on = 0;
      if (!a.Number(on)) return E_INVALIDARG;
      return on ? E_NOTIMPL : S_OK;
    }
    // Repeated names are kept, and Finish applies them in the order they were set.
    attributes_.push_back({n, WmAttribute{type, std::vector<uint8_t>(value, value + length)}});
    return S_OK;
  }

  HRESULT SetInputFormat(const WaveFormatEx* format) override {
    if (!format) return E_POINTER;
    const WaveFormatEx f = *format;  // packed record: copy before use
    // The encoder was opened with the rate and channels of the earlier format, so the input can no
    // longer change.
    if (encoder_.isOpen()) return NS_E_INVALID_REQUEST;
    // The block size must match the channel count exactly: 2 bytes for mono, 4 for stereo.
    if (f.formatTag != kWaveFormatPcm || f.bitsPerSample != 16 || f.channels < 1 || f.channels > 2 ||
        f.samplesPerSec == 0 || f.blockAlign != f.channels * 2)
      return NS_E_INVALID_INPUT_FORMAT;
    input_ = f;
    haveInput_ = true;
    return S_OK;
  }

  HRESULT SetOutputFormat(uint32_t bitsPerSecond, uint32_t sampleRate, uint32_t channels, uint32_t) override {
    if (!haveInput_ || encoder_.isOpen()) return NS_E_INVALID_REQUEST;
    WmaEncoderFormat f;
    f.inputRate = input_.samplesPerSec;
    f.inputChannels = input_.channels;
    f.bitsPerSecond = bitsPerSecond;
    f.outputRate = sampleRate;
    f.outputChannels = channels;
    return encoder_.Open(path_, f);
  }

  HRESULT Reserved() override { return E_NOTIMPL; }

  HRESULT Write(const uint8_t* data, uint32_t bytes) override {
    if (!encoder_.isOpen()) return NS_E_INVALID_REQUEST;
    if (!data && bytes) return E_POINTER;
    // Items may arrive split across calls; keep an odd byte for the next.
    pending_.insert(pending_.end(), data, data + bytes);
    // Only complete 16-bit items are taken. Five bytes give two items and leave one byte; three
    // more then make four bytes, or two items.
    const std::size_t items = pending_.size() / 2;
    std::vector<int16_t> pcm(items);
    for (std::size_t i = 0; i < items; ++i)
      pcm[i] = static_cast<int16_t>(pending_[2 * i] | (pending_[2 * i + 1] << 8));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(items * 2));
    return encoder_.Write(pcm.data(), pcm.size());
  }

  HRESULT Finish() override {
    if (!encoder_.isOpen()) return NS_E_INVALID_REQUEST;
    const HRESULT hr = encoder_.Finish();
    // A failed encode is returned before any tagging, and without attributes the editor is not
    // opened at all.
    if (Failed(hr) || attributes_.empty()) return hr;
    WmMetadataEditor editor;
    HRESULT tagHr = editor.Open(path_);
    for (const auto& [name, value] : attributes_) {
      // The first failure ends the loop and also skips the flush. Its code becomes the result of
      // Finish, even though the encoder has already finished the audio.
      if (Failed(tagHr)) break;
      tagHr = editor.SetAttribute(kAnyStream, name, value.type, value.bytes.data(),
                                  static_cast<uint32_t>(value.bytes.size()));
    }
    if (!Failed(tagHr)) tagHr = editor.Flush();
    return tagHr;
  }

 private:
  std::string path_;
  WaveFormatEx input_{};
  bool haveInput_ = false;
  WmaFileEncoder encoder_;
  std::vector<uint8_t> pending_;
  std::vector<std::pair<std::string, WmAttribute>> attributes_;
};

}  // namespace
}  // namespace quaverly::wm

extern "C" __attribute__((visibility("default"))) quaverly::wm::HRESULT WMAudioCreateWriter(
    const char* path, quaverly::wm::IWMAudioWriter** writer) {
  using namespace quaverly::wm;
  if (!writer) return E_POINTER;
  *writer = nullptr;
  if (!path || !*path) return E_INVALIDARG;
  try {
    *writer = std::make_unique<AudioWriter>(path).release();
    return S_OK;
  } catch (...) {
    // Nothing may cross the C boundary.
    return E_OUTOFMEMORY;
  }
}
