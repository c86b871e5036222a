#pragma once
#include <filesystem>
#include <string_view>

#include "common/Result.h"

namespace quaverly::rip {

// Writes `content` to a temporary file in the folder of `target` and renames
// it into place, so readers see the old file or the complete new one.
// With `replace` false an existing `target` is left alone and reported.
Result WriteFileAtomically(const std::filesystem::path& target, std::string_view content, bool replace);

// Appends `text` to `file` (created when missing), opened and closed per call.
Result AppendToFile(const std::filesystem::path& file, std::string_view text);

}  // namespace quaverly::rip
