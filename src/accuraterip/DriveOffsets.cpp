/*
 * Keeps a table of drive read offsets in a cache file and looks drives up in it.
 * RefreshDriveOffsets downloads the table and stores the raw bytes once they parse;
 * ReadDriveOffsets parses the same bytes again from disk. Lookups compare normalized names, so the
 * padded INQUIRY text of a drive can meet the table's spelling. SuggestedOffset joins these steps
 * for a caller who has only the cache folder and the model text.
 */
#include "accuraterip/DriveOffsets.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "common/FileSystem.h"
#include "common/FileWrite.h"
#include "net/HttpClient.h"

namespace quaverly::accuraterip {
namespace {

constexpr std::size_t kRecordSize = 69;
constexpr std::size_t kNameBytes = 32;
// The real table holds a few thousand drives.
constexpr std::size_t kMaxTable = 4 << 20;

// "ONDREL   - VIRTUAL  CD" and "ondrel - virtual cd" name the same drive.
std::string Normalized(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A run of blanks becomes one and leading blanks are dropped, which takes out the padding of
      // the fixed-width INQUIRY fields.
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

}  // namespace

ResultOf<std::vector<DriveOffset>> ParseDriveOffsets(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() % kRecordSize != 0) return Result::Error(net::kInvalidAnswerText);
  std::vector<DriveOffset> table;
  table.reserve(bytes.size() / kRecordSize);
  for (std::size_t at = 0; at < bytes.size(); at += kRecordSize) {
    const uint8_t* r = bytes.data() + at;
    DriveOffset d;
    // The cast brings back the sign: bytes FA FF make 0xFFFA, which is -6.
    d.offset = static_cast<int16_t>(r[0] | r[1] << 8);
    const auto name = reinterpret_cast<const char*>(r + 2);
    // A name that fills all 32 bytes has no terminator; the search then stops at the field's end.
    d.drive.assign(name, std::find(name, name + kNameBytes, '\0'));
    // This is byte 35 of the record; byte 34, right after the name, is skipped.
    d.submissions = r[2 + kNameBytes + 1];
    table.push_back(std::move(d));
  }
  return table;
}

std::optional<DriveOffset> FindDriveOffset(std::span<const DriveOffset> table, std::string_view vendor,
                                           std::string_view product) {
  // Both sides must pass through Normalized. Vendor "ONDREL  " and product "VIRTUAL CD-ROM    "
  // become "ONDREL - VIRTUAL CD-ROM".
  const std::string wanted = Normalized(std::string(vendor) + " - " + std::string(product));
  for (const DriveOffset& d : table)
    if (Normalized(d.drive) == wanted) return d;
  return std::nullopt;
}

std::optional<DriveOffset> FindDriveOffset(std::span<const DriveOffset> table, std::string_view inquiryModel) {
  const std::string_view vendor = inquiryModel.substr(0, std::min<std::size_t>(8, inquiryModel.size()));
  // substr throws when its start lies beyond the end, so a text shorter than the vendor field
  // needs the check.
  const std::string_view product = inquiryModel.size() > 8 ? inquiryModel.substr(8) : std::string_view();
  return FindDriveOffset(table, vendor, product);
}

std::filesystem::path DriveOffsetsFile(const std::filesystem::path& cacheDir) { return cacheDir / "DriveOffsets.bin"; }

Result RefreshDriveOffsets(net::HttpClient& http, std::string_view server, const std::filesystem::path& file) {
  net::HttpRequest request;
  request.url = std::string(server) + "/DriveOffsets.bin";
  request.userAgent = net::UserAgent("");
  request.followRedirects = true;
  request.maxBody = kMaxTable;
  const auto response = http.Get(request);
  if (!response) return response.status();
  if (response->status != 200) return Result::Error(response->statusLine);
  // Parsed only as a test, before the write, so an unreadable reply leaves the kept file as it
  // was.
  if (const auto table = ParseDriveOffsets(Bytes(response->body)); !table) return table.status();
  return ReplaceFileContents(file, response->body);
}

std::vector<DriveOffset> ReadDriveOffsets(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = ReadFileUpTo(file, kMaxTable);
  if (!bytes) return {};
  auto table = ParseDriveOffsets(Bytes(*bytes));
  return table ? std::move(table).value() : std::vector<DriveOffset>{};
}

std::optional<DriveOffset> SuggestedOffset(const std::filesystem::path& cacheDir, std::string_view inquiryModel) {
  // The table is a temporary that lives to the end of this statement; the result is a copy of the
  // record and does not point into it.
  return FindDriveOffset(ReadDriveOffsets(DriveOffsetsFile(cacheDir)), inquiryModel);
}

}  // namespace quaverly::accuraterip
