#pragma once
#include <filesystem>
#include <string>

#include "common/Result.h"

namespace quaverly::cd {
class CDInfo;
}

namespace quaverly::cddb {

// The batch file lists discs still to be looked up, one line each:
// identifier, track count, the track start sectors and the disc seconds.
std::string BatchLine(const cd::CDInfo& disc);
// Puts the disc's line at the end (once).
Result AddToBatch(const std::filesystem::path& file, const cd::CDInfo& disc);
// Takes the disc's line out; the file is replaced in one step.
Result RemoveFromBatch(const std::filesystem::path& file, const cd::CDInfo& disc);

}  // namespace quaverly::cddb
