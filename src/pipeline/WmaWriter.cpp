/*
 * Loads the writer library once for the converters that share a modules record, and wraps the
 * writer objects it creates. LoadWmaWriterModule has to succeed before Create. The format calls,
 * Write and Finish then go to the created object and return E_UNEXPECTED while there is none.
 */
#include "pipeline/WmaWriter.h"

#include "pipeline/FileConverter.h"
#include "pipeline/WmaModules.h"

namespace quaverly {
namespace {
constexpr const char* kModuleName = "WmAudSDK.so";
}

Result LoadWmaWriterModule(CFileConverter& converter) {
  if (converter.wma && converter.wma->createWriter) return Result::Ok();
  std::lock_guard lock(converter.modules->loading);
  if (converter.modules->wma) {
    converter.wma = converter.modules->wma;
    return Result::Ok();
  }
  auto modules = std::make_shared<WmaModules>();
  modules->module = SharedModule(converter.programDir / kModuleName);
  if (!modules->module.loaded()) modules->module = SharedModule(kModuleName);
  if (!modules->module.loaded()) return Result::Error("Could not find WmAudSDK.DLL file");
  modules->createWriter = modules->module.Function<WMAudioCreateWriterFn>("WMAudioCreateWriter");
  if (!modules->createWriter) return Result::Error("Could not find WMAudioCreateWriter library function");
  // Stored only once the function has been found, so a failed load leaves both pointers unset and
  // a later call tries again.
  converter.modules->wma = modules;
  converter.wma = std::move(modules);
  return Result::Ok();
}

wm::HRESULT WmaWriter::Create(CFileConverter& converter, const std::string& target) {
  Release();
  if (!converter.wma || !converter.wma->createWriter) return wm::E_UNEXPECTED;
  const wm::HRESULT hr = converter.wma->createWriter(target.c_str(), &writer_);
  // Whatever a failed call left in the pointer is dropped, so Release will not touch it. A success
  // code without an object is reported as E_POINTER.
  if (wm::Failed(hr)) writer_ = nullptr;
  return writer_ || wm::Failed(hr) ? hr : wm::E_POINTER;
}

wm::HRESULT WmaWriter::SetInputFormat(uint32_t channels, uint32_t rate) {
  if (!writer_) return wm::E_UNEXPECTED;
  const wm::WaveFormatEx format = wm::MakePcmFormat(static_cast<uint16_t>(channels), rate);
  return writer_->SetInputFormat(&format);
}

wm::HRESULT WmaWriter::SetOutputFormat(uint32_t bitsPerSecond, uint32_t rate, uint32_t channels) {
  return writer_ ? writer_->SetOutputFormat(bitsPerSecond, rate, channels, 0) : wm::E_UNEXPECTED;
}

wm::HRESULT WmaWriter::Write(const int16_t* items, std::size_t count) {
  if (!writer_) return wm::E_UNEXPECTED;
  // The writer takes a length in bytes: 1000 items are 2000 bytes.
  return writer_->Write(reinterpret_cast<const uint8_t*>(items), static_cast<uint32_t>(count * 2));
}

wm::HRESULT WmaWriter::Finish() { return writer_ ? writer_->Finish() : wm::E_UNEXPECTED; }

void WmaWriter::Release() {
  if (writer_) writer_->Release();
  // Cleared so that the destructor does not release the same object again.
  writer_ = nullptr;
}

}  // namespace quaverly
