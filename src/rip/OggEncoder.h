#pragma once
#include <memory>
#include <vector>

#include "rip/Encoder.h"
#include "rip/SampleHelpers.h"
#include "rip/TargetFile.h"
#include "tags/VorbisModule.h"

namespace quaverly::rip {

// Type 12: Ogg Vorbis through Vorbis.so, with the track's texts as comments.
class COggEncoder : public CEncoder {
 public:
  COggEncoder(const EncoderTypeInfo& info, const EncoderEnvironment& environment);
  ~COggEncoder() override;

  Result InitEncoder(const EncoderTrack& track) override;
  OpenStreamResult OpenStream(const std::filesystem::path& targetBase, int sampleRate, int channels) override;
  Result EncodeBlock(int16_t* samples, std::size_t count) override;
  Result CloseStream() override;
  void AbandonStream() override;
  Result ExitEncoder() override;

  // The comment written when the settings give none.
  static constexpr const char* kDefaultComment = "Track is encoded with Brondel Vorbis DLL";

 private:
  Result LoadLibrary();
  void FreeStream();

  std::shared_ptr<const VorbisModule> vorbis_;
  HVB_STREAM stream_ = 0;
  bool streamOpen_ = false;
  std::vector<uint8_t> output_;
  BlockShaper shaper_;
  TargetFile target_;
};

}  // namespace quaverly::rip
