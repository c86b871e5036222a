#pragma once
#include <vector>

#include "engine/Converter.h"

namespace quaverly::engine {

// The audio of any renderable source into a RIFF WAVE file: compressed by
// the MPEG Layer-3 codec (format tag 85) or as the decoder's PCM.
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

 private:
  bool mp3Mode_ = true;
  std::vector<int> channels_;
  std::string targetPath_;
};

}  // namespace quaverly::engine
