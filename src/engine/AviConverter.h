#pragma once
#include <vector>

#include "engine/Converter.h"

namespace quaverly::engine {

// The decoded streams, through the chosen compressors (or none), into an AVI file.
class CAviConverter : public CConverter {
 public:
  explicit CAviConverter(ConverterContext context) : CConverter(std::move(context)) {}
  void SetSource(const std::string& path) { RenderSource(path); }
  void SetTarget(const std::string& path) { targetPath_ = path; }
  // Compressors by moniker display name; empty selects none.
  void SetAudioCompressor(const std::string& displayName);
  void SetVideoCompressor(const std::string& displayName);
  // Audio stream numbers (from 1); empty means stream 1.
  void SetChannels(std::vector<int> channels) { channels_ = std::move(channels); }
  void BuildGraph() override;

 private:
  mg::Pin* ThroughCompressor(mg::Pin* out, const std::string& displayName);
  std::string targetPath_;
  std::string audioCompressor_, videoCompressor_;
  std::vector<int> channels_;
};

}  // namespace quaverly::engine
