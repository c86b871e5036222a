/*
 * Builds the path of a file beside the tracks from the first task's values, the log name template
 * and the target's folder, using the disc id when the template yields no name.
 */
#include "rip/RipSideFiles.h"

#include <cstdio>
#include <string>

#include "rip/NameTemplate.h"

namespace quaverly::rip {

std::filesystem::path SideFilePath(const RipTask& firstTask, const cd::RipConfig& config,
                                   std::string_view extension) {
  NameValues values = NameValuesOf(firstTask);
  if (values.albumArtist.empty()) values.albumArtist = values.artist;
  std::string name = ExpandNameTemplate(config.LogFileFormatString, values, config.RILC).name;
  if (name.empty()) {
    char id[16];
    std::snprintf(id, sizeof id, "%08x", firstTask.discId);
    name = id;
  }
  // ".cue" and "cue" both become "cue"; the dot is added back when the path is joined.
  const std::string_view bare = extension.starts_with('.') ? extension.substr(1) : extension;
  const std::filesystem::path folder =
      firstTask.targetPath.has_parent_path() ? firstTask.targetPath.parent_path() : firstTask.outputFolder;
  return folder / (FitFileName(name, bare) + "." + std::string(bare));
}

}  // namespace quaverly::rip
