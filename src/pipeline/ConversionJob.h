#pragma once
#include <string>
#include <vector>

namespace quaverly {

// The text in the output-folder list that means "next to each source".
inline constexpr const char* kSourceFolderSentinel = "源目录";

struct ConversionPair {
  std::string source;
  std::string target;
};
using ConversionJob = std::vector<ConversionPair>;

struct JobInput {
  std::vector<std::string> sources;  // in list order
  std::string extension;             // "wav", "wma", "mp3" or "ogg"
  bool sameFolder = false;           // output next to each source
  std::string outputFolder;          // used when sameFolder is false
};

// Pairs each existing source with its target "<folder>/<title>.<extension>";
// sources that are gone are dropped silently.
ConversionJob BuildConversionJob(const JobInput& input);

// The first free name of the form base_NNN.ext: a base already ending in
// "_" and three digits continues from that number.
std::string MakeUniqueTargetName(const std::string& path);

// Paths longer than 54 bytes become "<first 25> ... <last 25>", cut on
// character boundaries.
std::string ShortenPathForDisplay(const std::string& path);

}  // namespace quaverly
