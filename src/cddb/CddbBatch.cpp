/*
 * Keeps a text file of discs as whole lines, where the line built from a disc is also the key by
 * which it is found again. Adding and removing both read the other lines into memory, then replace
 * the file with the result.
 */
#include "cddb/CddbBatch.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "cd/CDInfo.h"
#include "cddb/XmcdEntry.h"
#include "common/FileWrite.h"

namespace quaverly::cddb {
namespace {

// The file's lines other than `drop`; false when it exists but cannot be read.
bool OtherLines(const std::filesystem::path& file, const std::string& drop, std::string& kept) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return true;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string line;
  // A line must match in full to be dropped; a kept last line that had no newline gains one.
  while (std::getline(in, line))
    if (line != drop) kept += line + "\n";
  return !in.bad();
}

}  // namespace

std::string BatchLine(const cd::CDInfo& disc) {
  const std::string id = DiscIdText(disc.discId);
  // The clamp bounds the loop for a negative or oversized count. Two tracks at sectors 0 and 15000
  // on a 400 second disc give the identifier, then " 2 0 15000 400".
  const int count = std::clamp(disc.trackCount, 0, cd::CDInfo::kMaxEntries - 1);
  std::string line = id + " " + std::to_string(count);
  for (int i = 0; i < count; ++i) line += " " + std::to_string(disc.tracks[i].startSector);
  return line + " " + std::to_string(disc.discSeconds);
}

Result AddToBatch(const std::filesystem::path& file, const cd::CDInfo& disc) {
  const std::string line = BatchLine(disc);
  std::string text;
  // Stopping here leaves an unreadable file as it is, rather than replacing it with the new line
  // alone.
  if (!OtherLines(file, line, text)) return Result::Error("cannot read " + file.string());
  return ReplaceFileContents(file, text + line + "\n");
}

Result RemoveFromBatch(const std::filesystem::path& file, const cd::CDInfo& disc) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return Result::Ok();
  std::string text;
  if (!OtherLines(file, BatchLine(disc), text)) return Result::Error("cannot read " + file.string());
  return ReplaceFileContents(file, text);
}

}  // namespace quaverly::cddb
