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

constexpr const char* kSourceOpenFailed = "未能为元数据传输打开源文件。\n";
constexpr const char* kTargetOpenFailed = "未能打开目标文件进行元数据传输。\n";
constexpr uint32_t kRecordValueBytes = 2048;

void Notice(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// An empty field (all NULs) stays empty; texts end at their NUL.
std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

void CopyAttributes(const std::string& source, const std::string& target) {
  static constexpr const char* kNames[] = {"Title",    "Author",         "Description", "WM/AlbumTitle",
                                           "WM/Track", "WM/TrackNumber", "WM/Year",     "WM/Genre"};
  wm::WmMetadataEditor from;
  if (wm::Failed(from.Open(source))) {
    Notice(kSourceOpenFailed);
    return;
  }
  wm::WmMetadataEditor to;
  if (wm::Failed(to.Open(target))) {
    Notice(kTargetOpenFailed);
    return;
  }
  for (const char* name : kNames) {
    std::optional<wm::WmAttribute> value;
    if (wm::Failed(GetAttributeByName(from, wm::kAnyStream, name, value)) || !value) continue;
    to.SetAttribute(wm::kAnyStream, name, value->type, value->bytes.data(), static_cast<uint32_t>(value->bytes.size()));
  }
  from.Close();
  to.Flush();
  to.Close();
}

void WriteMediaFileInfo(const std::string& target, MediaFileInfo& info) {
  bool isProtected = false;
  wm::WMIsContentProtected(target, &isProtected);
  info.isProtected = isProtected ? 1 : 0;
  if (isProtected) return;
  wm::WmMetadataEditor editor;
  if (wm::Failed(editor.Open(target))) {
    Notice(kSourceOpenFailed);
    return;
  }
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
  for (const auto& [name, text] : kTexts) {
    if (!IsValidUtf8(text)) break;
    std::fill(value.begin(), value.end(), 0);
    CopyToField(reinterpret_cast<char*>(value.data()), value.size(), text);
    editor.SetAttribute(wm::kAnyStream, name, wm::kAttrString, value.data(), kRecordValueBytes);
  }
  editor.Flush();
  editor.Close();
}

VorbisTagRecord OggTagsFrom(const MediaFileInfo& info) {
  if (info.isProtected) return MakeOggTagRecord();
  return MakeOggTagRecord(info.author, info.album, info.title, info.description);
}

}  // namespace quaverly
