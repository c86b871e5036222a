/*
 * Turns 16-bit PCM blocks into a WMA file through a writer object that a shared module creates.
 * OpenStream loads the module if needed, creates the target file and gives the writer its
 * temporary path; EncodeBlock scales and writes one block at a time; CloseStream finishes the
 * writer and commits the target. The open writer marks an open stream, so blocks and closing are
 * refused without one. AbandonStream can be called in any state.
 */
#include "rip/WmaEncoder.h"

#include "rip/EncoderLibrary.h"
#include "rip/SampleHelpers.h"

namespace quaverly::rip {
namespace {

// The writer module from the program folder, else by name on the library path.
SharedModule LoadWriterModule(const std::filesystem::path& programFolder, const std::string& fileName) {
  SharedModule module(programFolder / fileName);
  if (!module.loaded()) module = SharedModule(std::filesystem::path(fileName));
  return module;
}

}  // namespace

CWMAEncoder::CWMAEncoder(const EncoderTypeInfo& info, const EncoderEnvironment& environment)
    : CEncoder(info, environment) {
  // The probe is local: construction only tests for the module and its entry point, and OpenStream
  // loads the copy that is kept.
  const SharedModule probe = LoadWriterModule(environment_.programFolder, library);
  if (!probe.loaded() || probe.Symbol("WMAudioCreateWriter") == nullptr) name += kNotAvailableText;
}

CWMAEncoder::~CWMAEncoder() { AbandonStream(); }

Result CWMAEncoder::LoadModule() {
  // The function pointer doubles as the loaded flag, so later streams reuse the module until
  // ExitEncoder clears it.
  if (createWriter_ != nullptr) return Result::Ok();
  module_ = LoadWriterModule(environment_.programFolder, library);
  createWriter_ = module_.loaded() ? module_.Function<WMAudioCreateWriterFn>("WMAudioCreateWriter") : nullptr;
  if (createWriter_ == nullptr) return Result::Error(CannotLoadEncoderText(environment_.programFolder / library));
  return Result::Ok();
}

OpenStreamResult CWMAEncoder::OpenStream(const std::filesystem::path& targetBase, int sampleRate, int channels) {
  AbandonStream();
  if (Result loaded = LoadModule(); !loaded) return OpenStreamResult::Failed(loaded.text());
  if (channels < 1 || channels > 2 || sampleRate <= 0) return OpenStreamResult::Failed("无效的输入流");
  outputChannels = channels;

  targetPath_ = targetBase;
  targetPath_ += "." + strExtention;
  auto target = TargetFile::Create(targetPath_, replaceExisting, false);
  if (!target) return OpenStreamResult::CannotCreate(target.text());
  target_ = std::move(target.value());

  const std::string temporary = target_.temporaryPath().string();
  const wm::WaveFormatEx input =
      wm::MakePcmFormat(static_cast<uint16_t>(channels), static_cast<uint32_t>(sampleRate));
  // The tests stop at the first failure, so formats are set only on a writer that exists. A bit
  // rate of 128 is passed as 128000.
  if (wm::Failed(createWriter_(temporary.c_str(), &writer_)) || writer_ == nullptr ||
      wm::Failed(writer_->SetInputFormat(&input)) ||
      wm::Failed(writer_->SetOutputFormat(static_cast<uint32_t>(nBitRate) * 1000, static_cast<uint32_t>(sampleRate),
                                          static_cast<uint32_t>(channels), 0))) {
    AbandonStream();
    return OpenStreamResult::Failed("Failed to Set Output Format, Please try lower or higher bitrate!");
  }
  inputBlockSize = kBlockSamples;
  return OpenStreamResult::Open();
}

Result CWMAEncoder::EncodeBlock(int16_t* samples, std::size_t count) {
  if (writer_ == nullptr) return Result::Error("无效的输入流");
  Normalise(samples, count, normalisationFactor);
  // The count covers 16-bit values, two bytes each: 4096 of them make 8192 bytes.
  if (wm::Failed(writer_->Write(reinterpret_cast<const uint8_t*>(samples), static_cast<uint32_t>(count * 2)))) {
    return Result::Error("WMA encoding failed");
  }
  return Result::Ok();
}

Result CWMAEncoder::CloseStream() {
  if (writer_ == nullptr) return Result::Error("无效的输入流");
  const bool finished = !wm::Failed(writer_->Finish());
  // The writer goes before the target is committed or abandoned, whether or not it finished.
  ReleaseWriter();
  Result result = finished ? target_.Commit() : Result::Error("WMA encoding failed");
  if (!result) target_.Abandon();
  return result;
}

void CWMAEncoder::ReleaseWriter() {
  if (writer_ != nullptr) {
    writer_->Release();
    writer_ = nullptr;
  }
}

void CWMAEncoder::AbandonStream() {
  ReleaseWriter();
  target_.Abandon();
}

Result CWMAEncoder::ExitEncoder() {
  AbandonStream();
  // The pointer leads into the module, so it is cleared before the module is dropped.
  createWriter_ = nullptr;
  module_ = SharedModule();
  return Result::Ok();
}

}  // namespace quaverly::rip
