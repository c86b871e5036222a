#pragma once
#include "common/SharedModule.h"
#include "rip/Encoder.h"
#include "rip/TargetFile.h"
#include "wmaudio/WmAudioApi.h"

namespace quaverly::rip {

// Type 7: WMA through the audio writer of WmAudSDK.so.
class CWMAEncoder : public CEncoder {
 public:
  CWMAEncoder(const EncoderTypeInfo& info, const EncoderEnvironment& environment);
  ~CWMAEncoder() override;

  OpenStreamResult OpenStream(const std::filesystem::path& targetBase, int sampleRate, int channels) override;
  Result EncodeBlock(int16_t* samples, std::size_t count) override;
  Result CloseStream() override;
  void AbandonStream() override;
  Result ExitEncoder() override;

  // Samples per block: the writer takes any amount; this keeps blocks the
  // size of the WAV output encoder's.
  static constexpr std::size_t kBlockSamples = 4096;

 private:
  Result LoadModule();
  void ReleaseWriter();

  SharedModule module_;
  WMAudioCreateWriterFn createWriter_ = nullptr;
  wm::IWMAudioWriter* writer_ = nullptr;
  TargetFile target_;
};

}  // namespace quaverly::rip
