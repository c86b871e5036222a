#pragma once
#include <string>
#include <vector>

#include "common/Result.h"
#include "files/UniqueName.h"

namespace quaverly {

struct ConversionPair {
  std::string source;
  std::string target;
  // Non-empty when the target's folder lies below this folder and may not
  // exist yet: the folders between are made before the conversion.
  std::string createFoldersBelow = {};
};
using ConversionJob = std::vector<ConversionPair>;

struct JobInput {
  std::vector<std::string> sources;  // in list order
  std::string extension;             // "wav", "wma", "mp3" or "ogg"
  bool sameFolder = false;           // output next to each source
  std::string outputFolder;          // used when sameFolder is false
  // When set (with an output folder), a source below this folder keeps its
  // sub-folder path under the output folder instead of landing flat in it.
  std::string keepSubFoldersBelow = {};
};

// Pairs each existing source with its target "<folder>/<title>.<extension>";
// sources that are gone are dropped silently.
ConversionJob BuildConversionJob(const JobInput& input);

// Makes the missing folders between the pair's `createFoldersBelow` (which
// must exist: the output folder itself is never made) and its target's
// folder. Gives the folders it made, outermost first, for RemoveFolders.
ResultOf<std::vector<std::string>> CreateTargetFolders(const ConversionPair& pair);
// Removes the folders CreateTargetFolders made, innermost first, as far as
// they are empty.
void RemoveEmptyFolders(const std::vector<std::string>& folders);

// Paths longer than 54 bytes become "<first 25> ... <last 25>", cut on
// character boundaries.
std::string ShortenPathForDisplay(const std::string& path);

}  // namespace quaverly
