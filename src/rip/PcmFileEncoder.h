#pragma once
#include <memory>
#include <optional>

#include "encoders/Loudness.h"
#include "encoders/PcmEncoder.h"
#include "rip/Encoder.h"
#include "rip/SampleHelpers.h"
#include "rip/TargetFile.h"

namespace quaverly::rip {

// Types 15 (FLAC) and 16 (Opus): built-in encoders that need no module.
// FLAC takes its level from nUser1 (0..8) and verifies unless nUser2 is 0;
// Opus takes nBitRate (kbit/s) and nMode (0 VBR, 1 constrained VBR, 2 hard
// CBR). The track's texts are written as Vorbis comments once the audio is
// complete; with `measureLoudness` the blocks are measured on the way.
class CPcmFileEncoder : public CEncoder {
 public:
  CPcmFileEncoder(const EncoderTypeInfo& info, const EncoderEnvironment& environment);
  ~CPcmFileEncoder() override;

  OpenStreamResult OpenStream(const std::filesystem::path& targetBase, int sampleRate, int channels) override;
  Result EncodeBlock(int16_t* samples, std::size_t count) override;
  Result CloseStream() override;
  void AbandonStream() override;
  Result ExitEncoder() override;

  bool measureLoudness = false;
  // The loudness of the last track closed, when measured.
  std::optional<LoudnessMeter> loudness;

 private:
  std::unique_ptr<IPcmEncoder> codec_;
  BlockShaper shaper_;
  TargetFile target_;
  int channels_ = 0;
};

}  // namespace quaverly::rip
