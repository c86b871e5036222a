// What a rip adds to its targets beyond the encoder's own tags: the album
// record's credits and ids, and the front cover.
#pragma once
#include <filesystem>

#include "common/Result.h"
#include "rip/RipTask.h"

namespace quaverly::rip {

// The task's album tags and cover into its finished target. WAV targets
// stay untagged; a format without tags is left alone.
Result WriteAlbumTags(const RipTask& task);

// The cover as "cover.jpg" ("cover.png" for a PNG image) in `folder`; a
// file of that name is kept.
Result SaveCoverFile(const CoverArt& cover, const std::filesystem::path& folder);

}  // namespace quaverly::rip
