#include "pipeline/TagTransfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "common/Utf8.h"
#include "pipeline/OggCodec.h"
#include "tags/WmAttributes.h"
#include "wmformat/ContentProtection.h"
#include "wmformat/MetadataEditor.h"

namespace quaverly {
namespace {

constexpr const char* kSourceOpenFailed = "未能为元数据传输打开源文件。";
constexpr const char* kTargetOpenFailed = "未能打开目标文件进行元数据传输。";
constexpr uint32_t kRecordValueBytes = 2048;

// The attributes that did not reach the target, and whether it was saved.
Result Outcome(const std::string& failedNames, bool saved) {
  if (failedNames.empty() && saved) return Result::Ok();
  std::string text = "未能写入元数据";
  if (!failedNames.empty()) text += " (" + failedNames + ")";
  if (!saved) text += ": 目标文件未能保存";
  return Result::Error(text + "。");
}

void AddName(std::string& names, const char* name) {
  if (!names.empty()) names += ", ";
  names += name;
}

// An empty field (all NULs) stays empty; texts end at their NUL.
std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

Result CopyAttributes(const std::string& source, const std::string& target) {
  static constexpr const char* kNames[] = {"Title",    "Author",         "Description", "WM/AlbumTitle",
                                           "WM/Track", "WM/TrackNumber", "WM/Year",     "WM/Genre"};
  wm::WmMetadataEditor from;
  if (wm::Failed(from.Open(source))) return Result::Error(kSourceOpenFailed);
  wm::WmMetadataEditor to;
  if (wm::Failed(to.Open(target))) return Result::Error(kTargetOpenFailed);
  std::string failed;
  for (const char* name : kNames) {
    std::optional<wm::WmAttribute> value;
    if (wm::Failed(GetAttributeByName(from, wm::kAnyStream, name, value))) {
      AddName(failed, name);
      continue;
    }
    if (!value) continue;
    if (wm::Failed(to.SetAttribute(wm::kAnyStream, name, value->type, value->bytes.data(),
                                   static_cast<uint32_t>(value->bytes.size()))))
      AddName(failed, name);
  }
  from.Close();
  const bool saved = !wm::Failed(to.Flush());
  to.Close();
  return Outcome(failed, saved);
}

Result WriteMediaFileInfo(const std::string& target, MediaFileInfo& info) {
  bool isProtected = false;
  wm::WMIsContentProtected(target, &isProtected);
  info.isProtected = isProtected ? 1 : 0;
  if (isProtected) return Result::Ok();
  wm::WmMetadataEditor editor;
  if (wm::Failed(editor.Open(target))) return Result::Error(kSourceOpenFailed);
  const std::pair<const char*, std::string> kTexts[] = {
      {"Title", FieldText(info.title, sizeof info.title)},
      {"WM/AlbumTitle", FieldText(info.album, sizeof info.album)},
      {"Author", FieldText(info.author, sizeof info.author)},
      {"WM/Year", FieldText(info.year, sizeof info.year)},
      {"Description", FieldText(info.description, sizeof info.description)},
      {"WM/Track", FieldText(info.track, sizeof info.track)},
      {"WM/Genre", FieldText(info.genre, sizeof info.genre)},
  };
  std::vector<uint8_t> value(kRecordValueBytes);
  std::string failed;
  for (const auto& [name, text] : kTexts) {
    if (!IsValidUtf8(text)) break;
    std::fill(value.begin(), value.end(), 0);
    CopyToField(reinterpret_cast<char*>(value.data()), value.size(), text);
    if (wm::Failed(editor.SetAttribute(wm::kAnyStream, name, wm::kAttrString, value.data(), kRecordValueBytes)))
      AddName(failed, name);
  }
  const bool saved = !wm::Failed(editor.Flush());
  editor.Close();
  return Outcome(failed, saved);
}

void TransferTags(const Result& transfer, ILogSink& log) {
  if (!transfer) log.Write(LogStream::kStandardOutput, transfer.text() + "\n");
}

VorbisTagRecord OggTagsFrom(const MediaFileInfo& info) {
  if (info.isProtected) return MakeOggTagRecord();
  return MakeOggTagRecord(info.author, info.album, info.title, info.description);
}

}  // namespace quaverly
