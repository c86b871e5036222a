#pragma once
#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tags/MediaFileInfo.h"

namespace quaverly::ui {

enum class SortKind { Text = 0, Number = 1, Size = 3 };

struct ColumnSpec {
  QString heading;
  SortKind sortKind = SortKind::Text;
  int width = 0;
};

// The media list's column layout text: "heading,kind,width;" per column.
inline constexpr const char* kMediaColumnSpec =
    "文件名称,0,160;类型,0,50;大小,3,80;长度,0,80;比特率(kbps),1,100;标题,0,300;艺术家,0,100;专辑,0,100;"
    "备注,0,100;复制保护,0,100;声道,1,80;采样率,1,100;BPS(采样位数),1,100;曲目号码,1,80;发行年,1,80;"
    "流派,0,100;路径,0,200;";
inline constexpr int kColumnCount = 17;
inline constexpr int kPathColumn = 16;

// Parses a layout text; stops when no further "," follows.
std::vector<ColumnSpec> ParseColumnSpec(const QString& spec);
// Cell and heading alignment of a column: centred, size right, tag texts and path left.
Qt::Alignment ColumnAlignment(int column);

// "0 KB", "%.1f KB", "%.1f MB" or "%.1f GB".
QString SizeText(uint64_t bytes);
// Sort keys of the number and size kinds.
long long NumberSortValue(const QString& text);
double SizeSortValue(const QString& text);

// One row of the list: its seventeen texts (the sort reads these) and its check.
struct MediaRow {
  std::array<QString, kColumnCount> texts;
  std::string filePath;  // the path's bytes as on disk (a name need not be valid UTF-8)
  bool checked = true;
  int trackNumber = 0;  // a CD track's number; 0 for a file
  bool dataTrack = false;  // a CD track that holds data, not sound
  // What the row was read from: a refresh reads a file again only when
  // one of these has changed.
  uint64_t size = 0;
  int64_t modified = 0;  // file time, in the file system clock's ticks
};

MediaRow RowFromInfo(const std::string& path, uint64_t size, const MediaFileInfo& info);

}  // namespace quaverly::ui
