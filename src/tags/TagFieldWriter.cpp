#include "tags/TagFieldWriter.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "common/Utf8.h"
#include "wmformat/ContentProtection.h"
#include "wmformat/MetadataEditor.h"

namespace quaverly {

TagWriteResult WriteTagFields(const std::string& path, const TagFieldEdits& edits, std::FILE* notices) {
  bool isProtected = false;
  wm::WMIsContentProtected(path, &isProtected);
  if (isProtected) return TagWriteResult::kProtected;
  wm::WmMetadataEditor editor;
  if (wm::Failed(editor.Open(path))) {
    std::fputs("未能为元数据传输打开源文件。\n", notices);
    std::fflush(notices);
    return TagWriteResult::kOpenFailed;
  }
  const std::pair<const char*, const std::optional<std::string>*> fields[] = {
      {"Title", &edits.title},     {"WM/AlbumTitle", &edits.album}, {"Author", &edits.artist},
      {"WM/Year", &edits.year},    {"Description", &edits.comment}, {"WM/Track", &edits.track},
      {"WM/Genre", &edits.genre},
  };
  // The editor takes a zero-filled value of 2,048 bytes; a longer text is cut
  // on a character boundary.
  constexpr uint32_t kValueBytes = 2048;
  std::vector<uint8_t> value(kValueBytes);
  for (const auto& [name, text] : fields) {
    if (!*text || !IsValidUtf8(**text)) continue;
    std::fill(value.begin(), value.end(), 0);
    CopyToField(reinterpret_cast<char*>(value.data()), value.size(), **text);
    editor.SetAttribute(wm::kAnyStream, name, wm::kAttrString, value.data(), kValueBytes);
  }
  editor.Flush();
  editor.Close();
  return TagWriteResult::kWritten;
}

}  // namespace quaverly
