// Files a rip writes beside its tracks (the rip log, a CUE sheet): one per
// rip, in the folder of its first track.
#pragma once
#include <filesystem>
#include <string_view>

#include "cd/RipSettings.h"
#include "rip/RipTask.h"

namespace quaverly::rip {

// The path of a side file of the rip whose first task is `firstTask`:
// the folder of that task's target, and the name of LogFileFormatString
// expanded with the task's values, cleaned as track names are (%A falls
// back to the artist when the titles were not split). A folder part of the
// template is dropped, so the file always stands beside the tracks; an
// empty name becomes the disc id ("%08x"). `extension` is appended with
// its dot (".log", ".cue"; a missing dot is added).
std::filesystem::path SideFilePath(const RipTask& firstTask, const cd::RipConfig& config,
                                   std::string_view extension);

}  // namespace quaverly::rip
