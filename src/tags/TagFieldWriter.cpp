/*
 * Translates between the tag editor's fields and the TagRecord that the tag mapping reads and
 * writes. Both directions turn protected files away first and then walk the same field table.
 * Writing fills a fresh record with the accepted edits alone, so the mapping leaves the other tags
 * as they are.
 */
#include "tags/TagFieldWriter.h"

#include <utility>

#include "common/Text.h"
#include "common/Utf8.h"
#include "tags/TagMapping.h"
#include "wmformat/ContentProtection.h"

namespace quaverly {
namespace {

using EditSlot = std::optional<std::string> TagFieldEdits::*;
using RecordSlot = std::optional<std::string> TagRecord::*;

// Pairs each text edit with its record slot; `year` goes to `date`. The cover is copied
// separately.
constexpr std::pair<EditSlot, RecordSlot> kFields[] = {
    {&TagFieldEdits::title, &TagRecord::title},
    {&TagFieldEdits::artist, &TagRecord::artist},
    {&TagFieldEdits::album, &TagRecord::album},
    {&TagFieldEdits::albumArtist, &TagRecord::albumArtist},
    {&TagFieldEdits::track, &TagRecord::track},
    {&TagFieldEdits::disc, &TagRecord::disc},
    {&TagFieldEdits::year, &TagRecord::date},
    {&TagFieldEdits::genre, &TagRecord::genre},
    {&TagFieldEdits::comment, &TagRecord::comment},
    {&TagFieldEdits::composer, &TagRecord::composer},
};

bool IsProtected(const std::string& path) {
  bool isProtected = false;
  return wm::WMIsContentProtected(path, &isProtected) == wm::S_OK && isProtected;
}

// "n" or "n/total" with n above 0; empty clears.
bool IsCount(const std::string& text) {
  // "3/12" passes, "0" and "abc" do not.
  const std::optional<long long> n = LeadingInteger(text);
  return text.empty() || (n && *n > 0);
}

}  // namespace

Result WriteTagFields(const std::string& path, const TagFieldEdits& edits, ILogSink& log) {
  if (IsProtected(path)) return Result::Error(path + " is protected content; left alone");
  // The record read here is dropped; the read just proves that the tags can be opened.
  if (!ReadTagRecord(path)) {
    log.Write(LogStream::kStandardOutput, "未能为元数据传输打开源文件。\n");
    return Result::Error("cannot open the tags of " + path);
  }
  TagRecord record;
  std::string refused;
  for (const auto& [edit, field] : kFields) {
    const std::optional<std::string>& text = edits.*edit;
    if (!text || !IsValidUtf8(*text)) continue;
    if ((edit == &TagFieldEdits::track || edit == &TagFieldEdits::disc) && !IsCount(*text)) {
      refused += refused.empty() ? "" : ", ";
      refused += edit == &TagFieldEdits::track ? "track \"" + *text + "\"" : "disc \"" + *text + "\"";
      continue;
    }
    record.*field = *text;
  }
  record.cover = edits.cover;
  // The accepted fields are saved before a refusal is reported: title "X" with track "abc" stores
  // the title and still returns an error.
  if (const Result written = WriteTagRecord(path, record); !written) return written;
  if (!refused.empty()) return Result::Error(path + " does not take " + refused);
  return Result::Ok();
}

ResultOf<TagFieldEdits> ReadTagFields(const std::string& path) {
  if (IsProtected(path)) return Result::Error(path + " is protected content");
  const ResultOf<TagRecord> record = ReadTagRecord(path);
  if (!record) return Result::Error("cannot open the tags of " + path);
  TagFieldEdits fields;
  // A missing field becomes an empty text, not an unset one, so writing the result back unchanged
  // clears nothing that was there.
  for (const auto& [edit, field] : kFields) fields.*edit = (*record).*field ? *((*record).*field) : std::string();
  fields.cover = record->cover;
  return fields;
}

}  // namespace quaverly
