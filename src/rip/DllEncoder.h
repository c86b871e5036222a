#pragma once
#include <memory>
#include <vector>

#include "lame_enc_api.h"
#include "rip/Encoder.h"
#include "rip/EncoderLibrary.h"
#include "rip/SampleHelpers.h"
#include "rip/TargetFile.h"

namespace quaverly::rip {

// Types 0, 3 and 4: an encoder module with the lame_enc interface
// (lame_enc.so, BladeEnc.so, MP2Enc.so).
class CDLLEncoder : public CEncoder {
 public:
  CDLLEncoder(const EncoderTypeInfo& info, const EncoderEnvironment& environment);
  ~CDLLEncoder() override;

  Result InitEncoder(const EncoderTrack& track) override;
  OpenStreamResult OpenStream(const std::filesystem::path& targetBase, int sampleRate, int channels) override;
  Result EncodeBlock(int16_t* samples, std::size_t count) override;
  // Also writes the VBR header into the finished file before it is renamed
  // into place (the module keeps it for the thread that closed the stream).
  Result CloseStream() override;
  void AbandonStream() override;
  Result ExitEncoder() override;

  // The configuration record OpenStream passes for this input.
  LameConfig BuildConfig(int sampleRate) const;
  bool vbrEnabled() const;

 private:
  Result LoadLibrary();
  void FreeStream();

  EncoderLibrary library_;
  BEINITSTREAM initStream_ = nullptr;
  BEENCODECHUNK encodeChunk_ = nullptr;
  BEDEINITSTREAM deinitStream_ = nullptr;
  BECLOSESTREAM closeStream_ = nullptr;
  BEVERSION version_ = nullptr;
  BEWRITEVBRHEADER writeVbrHeader_ = nullptr;

  HBE_STREAM stream_ = 0;
  bool streamOpen_ = false;
  bool halveRate_ = false;
  int inputChannels_ = 2;
  std::vector<uint8_t> output_;
  BlockShaper shaper_;
  TargetFile target_;
};

}  // namespace quaverly::rip
