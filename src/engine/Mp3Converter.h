#pragma once
#include <vector>

#include "engine/Converter.h"

namespace quaverly::engine {

// The audio of any renderable source into an MP3 file (MPEG Layer-3 frames
// led by an Info frame) or a RIFF WAVE file of the decoder's PCM.
class CMp3Converter : public CConverter {
 public:
  explicit CMp3Converter(ConverterContext context) : CConverter(std::move(context)) {}
  void SetMode(bool mp3) { mp3Mode_ = mp3; }
  void SetSource(const std::string& path) { RenderSource(path); }
  void SetTarget(const std::string& path) { targetPath_ = path; }
  // Audio stream numbers (from 1) to write; empty means stream 1.
  void SetChannels(std::vector<int> channels) { channels_ = std::move(channels); }
  // Stream 1 goes to the target itself, stream n to "name(n).ext".
  std::string TargetNameForChannel(int n) const;
  void BuildGraph() override;
  bool AudioOnly() const override { return true; }

 private:
  bool mp3Mode_ = true;
  std::vector<int> channels_;
  std::string targetPath_;
};

}  // namespace quaverly::engine
