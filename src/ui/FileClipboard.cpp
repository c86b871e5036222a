/*
 * Translates between lists of local paths and the clipboard formats of different file managers.
 * Writing offers the same files in several formats at once, each with its own way of marking a
 * cut. Reading tries the GNOME format first, as it carries the action and the files together, and
 * otherwise combines the URI list with the separate cut markers. Paths are handled as raw bytes
 * throughout.
 */
#include "ui/FileClipboard.h"

#include <QList>
#include <QMimeData>

namespace quaverly::ui {
namespace {

// Trimming also removes the '\r' of the CRLF line ends in text/uri-list.
QList<QByteArray> Lines(const QByteArray& text) {
  QList<QByteArray> lines;
  for (const QByteArray& line : text.split('\n')) {
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.isEmpty()) lines.append(trimmed);
  }
  return lines;
}

// URIs that are not local files are skipped, so the rest of the list still arrives.
void AppendPaths(const QList<QByteArray>& uris, std::vector<std::string>& paths) {
  for (const QByteArray& uri : uris) {
    if (uri.startsWith('#')) continue;  // a comment line of text/uri-list
    std::string path;
    if (PathFromFileUri(uri, path)) paths.push_back(std::move(path));
  }
}

}  // namespace

QByteArray FileUri(const std::string& path) {
  const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
  return "file://" + bytes.toPercentEncoding("/");
}

bool PathFromFileUri(const QByteArray& uri, std::string& path) {
  if (uri.size() < 6 || uri.left(5).toLower() != "file:") return false;
  QByteArray rest = uri.mid(5);
  if (rest.startsWith("//")) {
    rest = rest.mid(2);
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0) return false;
    const QByteArray host = rest.left(slash).toLower();
    if (!host.isEmpty() && host != "localhost") return false;
    rest = rest.mid(slash);
  }
  if (!rest.startsWith('/')) return false;
  const QByteArray decoded = QByteArray::fromPercentEncoding(rest);
  // A NUL would end the path early in calls that take C strings.
  if (decoded.contains('\0')) return false;
  path.assign(decoded.constData(), static_cast<std::size_t>(decoded.size()));
  return true;
}

std::unique_ptr<QMimeData> MakeFileListData(const std::vector<std::string>& paths, bool cut) {
  QByteArray uriList;
  // The action word comes first and each URI brings its own leading newline, so the data ends
  // without one.
  QByteArray gnome = cut ? "cut" : "copy";
  QByteArray text;
  for (const std::string& path : paths) {
    const QByteArray uri = FileUri(path);
    uriList += uri + "\r\n";
    gnome += "\n" + uri;
    if (!text.isEmpty()) text += '\n';
    text += QByteArray(path.data(), static_cast<qsizetype>(path.size()));
  }
  auto data = std::make_unique<QMimeData>();
  data->setData(kUriListMime, uriList);
  data->setData(kGnomeFilesMime, gnome);
  data->setData(kKdeCutMime, cut ? "1" : "0");
  const uint32_t effect = cut ? kDropEffectMove : kDropEffectCopy;
  const char effectBytes[4] = {static_cast<char>(effect), 0, 0, 0};  // a little-endian 32-bit value
  data->setData(kDropEffectMime, QByteArray(effectBytes, 4));
  data->setData("text/plain;charset=utf-8", text);
  return data;
}

ClipboardFiles ReadFileListData(const QMimeData* data) {
  ClipboardFiles files;
  if (!data) return files;
  if (data->hasFormat(kGnomeFilesMime)) {
    QList<QByteArray> lines = Lines(data->data(kGnomeFilesMime));
    if (!lines.isEmpty()) {
      files.move = lines.takeFirst() == "cut";
      AppendPaths(lines, files.paths);
      if (!files.paths.empty()) return files;
    }
    // Drops a "cut" that came without a usable path, before the URI list is tried.
    files.move = false;
  }
  if (!data->hasFormat(kUriListMime)) return files;
  AppendPaths(Lines(data->data(kUriListMime)), files.paths);
  const QByteArray effect = data->data(kDropEffectMime);
  // Either marker is enough for a move; an effect byte of 2 has the move bit, 1 does not.
  files.move = data->data(kKdeCutMime).trimmed() == "1" ||
               (effect.size() >= 4 && (static_cast<uint8_t>(effect[0]) & kDropEffectMove) != 0);
  return files;
}

}  // namespace quaverly::ui
