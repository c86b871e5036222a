#include "tags/TagFieldWriter.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "common/Utf8.h"
#include "tags/WmAttributes.h"
#include "wmformat/ContentProtection.h"
#include "wmformat/MetadataEditor.h"

namespace quaverly {
namespace {

using FieldSlot = std::pair<const char*, std::optional<std::string> TagFieldEdits::*>;

// The editor's attribute of each field, in the order they are written.
constexpr FieldSlot kFields[] = {
    {"Title", &TagFieldEdits::title},     {"WM/AlbumTitle", &TagFieldEdits::album}, {"Author", &TagFieldEdits::artist},
    {"WM/Year", &TagFieldEdits::year},    {"Description", &TagFieldEdits::comment}, {"WM/Track", &TagFieldEdits::track},
    {"WM/Genre", &TagFieldEdits::genre},
};

bool IsProtected(const std::string& path) {
  bool isProtected = false;
  return wm::WMIsContentProtected(path, &isProtected) == wm::S_OK && isProtected;
}

}  // namespace

Result WriteTagFields(const std::string& path, const TagFieldEdits& edits, ILogSink& log) {
  if (IsProtected(path)) return Result::Error(path + " is protected content; left alone");
  wm::WmMetadataEditor editor;
  if (wm::Failed(editor.Open(path))) {
    log.Write(LogStream::kStandardOutput, "未能为元数据传输打开源文件。\n");
    return Result::Error("cannot open the tags of " + path);
  }
  // The editor takes a zero-filled value of 2,048 bytes; a longer text is cut
  // on a character boundary.
  constexpr uint32_t kValueBytes = 2048;
  std::vector<uint8_t> value(kValueBytes);
  std::string refused;
  for (const auto& [name, member] : kFields) {
    const std::optional<std::string>& text = edits.*member;
    if (!text || !IsValidUtf8(*text)) continue;
    std::fill(value.begin(), value.end(), 0);
    CopyToField(reinterpret_cast<char*>(value.data()), value.size(), *text);
    if (wm::Failed(editor.SetAttribute(wm::kAnyStream, name, wm::kAttrString, value.data(), kValueBytes)))
      refused += refused.empty() ? name : std::string(", ") + name;
  }
  // Nothing of a refused field is saved: the others are, then it is reported.
  const bool saved = !wm::Failed(editor.Flush());
  editor.Close();
  if (!saved) return Result::Error("cannot save the tags of " + path);
  if (!refused.empty()) return Result::Error(path + " does not take " + refused);
  return Result::Ok();
}

ResultOf<TagFieldEdits> ReadTagFields(const std::string& path) {
  if (IsProtected(path)) return Result::Error(path + " is protected content");
  wm::WmMetadataEditor editor;
  if (wm::Failed(editor.Open(path))) return Result::Error("cannot open the tags of " + path);
  TagFieldEdits fields;
  for (const auto& [name, member] : kFields) {
    std::optional<wm::WmAttribute> value;
    if (wm::Failed(GetAttributeByName(editor, wm::kAnyStream, name, value)))
      return Result::Error("cannot read the tags of " + path);
    fields.*member = value ? value->Text() : std::string();
  }
  return fields;
}

}  // namespace quaverly
