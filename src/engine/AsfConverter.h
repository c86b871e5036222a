#pragma once
#include <iosfwd>
#include <optional>

#include "Muxers.h"
#include "Profile.h"
#include "engine/Converter.h"

namespace quaverly::engine {

// The source's decoded streams into an ASF file, encoded as a Windows
// Media profile says.
class CAsfConverter : public CConverter {
 public:
  explicit CAsfConverter(ConverterContext context);
  void SetSource(const std::string& path);
  void SetTarget(const std::string& path);
  void SetAudioOnly(bool on) { audioOnly_ = on; }
  void SetAudioChannel(int n) { audioChannel_ = n; }
  void UseSystemProfile(uint32_t index, uint32_t version);
  void UseProfileFile(const std::string& path);
  void UseResourceProfile(const std::string& name);
  void BuildGraph() override;
  bool AudioOnly() const override { return audioOnly_; }

  // Drops the video streams of the writer's profile (stream 1 is audio).
  mg::HRESULT ConfigureAudioOnly();
  // The writer's first input pins for video and for audio.
  mg::HRESULT FindWriterPins(mg::Pin** videoPin, mg::Pin** audioPin);

  mg::HRESULT ListProfiles(uint32_t version);
  mg::HRESULT ListProfiles(uint32_t version, std::ostream& out);
  mg::HRESULT EditProfile();

 private:
  void Configure(const std::optional<mg::Profile>& profile);
  mg::AsfWriter* Writer() const;
  mg::Filter* writer_ = nullptr;
  bool audioOnly_ = false;
  mg::ProfileManager profiles_;
  int audioChannel_ = 1;
};

}  // namespace quaverly::engine
