#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

namespace quaverly::net {
class HttpClient;
}

namespace quaverly::accuraterip {

// One record of the drive offset table.
struct DriveOffset {
  std::string drive;  // "VENDOR - MODEL"
  int offset = 0;
  int submissions = 0;
};

// Reads the drive offset table (records of 69 bytes); a table of another
// size is refused whole.
ResultOf<std::vector<DriveOffset>> ParseDriveOffsets(std::span<const uint8_t> bytes);

// The record of the drive whose INQUIRY vendor and product are given;
// blanks and case do not matter.
std::optional<DriveOffset> FindDriveOffset(std::span<const DriveOffset> table, std::string_view vendor,
                                           std::string_view product);

// Where the table is kept between refreshes, below the cache folder.
std::filesystem::path DriveOffsetsFile(const std::filesystem::path& cacheDir);
// Fetches the table from `server` and keeps it in `file` when it reads well.
Result RefreshDriveOffsets(net::HttpClient& http, std::string_view server, const std::filesystem::path& file);
// The kept table; empty when there is none or it does not read.
std::vector<DriveOffset> ReadDriveOffsets(const std::filesystem::path& file);

// "ONDREL  VIRTUAL CD-ROM    " (8 bytes vendor, 16 product) split as the
// table names drives.
std::optional<DriveOffset> FindDriveOffset(std::span<const DriveOffset> table, std::string_view inquiryModel);

// The kept table's record of the drive, read without touching the network.
std::optional<DriveOffset> SuggestedOffset(const std::filesystem::path& cacheDir, std::string_view inquiryModel);

}  // namespace quaverly::accuraterip
