#pragma once
#include <cstdint>
#include <span>

#include "cd/DriveList.h"
#include "common/Result.h"

namespace quaverly::cd {

// Bytes asked for by READ TOC.
inline constexpr std::size_t kTocAnswerBytes = 2048;

// The entries of a READ TOC answer (format 0, logical block addresses): a
// four-byte header whose first two bytes give the data length, then one
// eight-byte descriptor per entry (flags in byte 1, track number in byte 2,
// start sector big-endian in bytes 4-7). At most kMaxTocEntries are kept.
// An answer without a track and the lead-out, or with a start sector that
// no CD can hold, is an error: the drive's answer is outside input.
ResultOf<DriveToc> ParseTocAnswer(std::span<const uint8_t> answer);

}  // namespace quaverly::cd
