#pragma once
#include <memory>

#include "libsnd/LibSndModule.h"
#include "rip/Encoder.h"
#include "rip/SampleHelpers.h"
#include "rip/TargetFile.h"

namespace quaverly::rip {

// Type 10: a sound file through LibSnd.so. `nUser2` picks the container
// (0 wav, 1 aiff, 2 au big-endian, 3 au little-endian, 4 raw big-endian,
// 5 raw little-endian), `nUser1` the sample encoding (0 linear PCM, 1 µ-law,
// 2 A-law, 3 IMA ADPCM, 4 MS ADPCM); the target's extension is the
// container's name.
class CWAVOutputEncoder : public CEncoder {
 public:
  CWAVOutputEncoder(const EncoderTypeInfo& info, const EncoderEnvironment& environment);
  ~CWAVOutputEncoder() override;

  OpenStreamResult OpenStream(const std::filesystem::path& targetBase, int sampleRate, int channels) override;
  Result EncodeBlock(int16_t* samples, std::size_t count) override;
  Result CloseStream() override;
  void AbandonStream() override;
  Result ExitEncoder() override;

  // The format value and extension for the two choices; format 0 when the
  // container has no such choice.
  static uint32_t FormatFor(int container, int encoding);
  static const char* ExtensionFor(int container);

 private:
  std::shared_ptr<const LibSndModule> module_;
  SndFileHandle file_;
  BlockShaper shaper_;
  TargetFile target_;
};

}  // namespace quaverly::rip
