#pragma once
#include <QByteArray>
#include <memory>
#include <string>
#include <vector>

class QMimeData;

namespace quaverly::ui {

// The file-list formats that file managers exchange through the clipboard.
inline constexpr const char* kUriListMime = "text/uri-list";
inline constexpr const char* kGnomeFilesMime = "x-special/gnome-copied-files";
inline constexpr const char* kKdeCutMime = "application/x-kde-cutselection";
inline constexpr const char* kDropEffectMime = "application/x-qt-windows-mime;value=\"Preferred DropEffect\"";
inline constexpr uint32_t kDropEffectCopy = 1;
inline constexpr uint32_t kDropEffectMove = 2;

// "file://" and the path's bytes percent-encoded (names need not be UTF-8).
QByteArray FileUri(const std::string& path);
// The local path of a file URI; false for other schemes, remote hosts,
// relative paths and encoded NUL bytes.
bool PathFromFileUri(const QByteArray& uri, std::string& path);

// Clipboard contents offering `paths` in every format, marked as cut or copy.
std::unique_ptr<QMimeData> MakeFileListData(const std::vector<std::string>& paths, bool cut);

struct ClipboardFiles {
  std::vector<std::string> paths;
  bool move = false;
};
// The files on the clipboard, whichever file manager put them there.
ClipboardFiles ReadFileListData(const QMimeData* data);

}  // namespace quaverly::ui
