/*
 * Turns file facts into the text cells of the media list, and those cells back into sort keys.
 * ParseColumnSpec reads heading, sort kind and width from a layout text, and RowFromInfo fills a
 * row whose cell positions have to match that layout. NumberSortValue and SizeSortValue work from
 * the cell text alone, so SizeSortValue depends on the exact format SizeText writes.
 */
#include "ui/ListColumns.h"

#include <cstring>
#include <filesystem>

#include "common/Text.h"

namespace quaverly::ui {
namespace {

// Text of a fixed record field, which need not be terminated.
QString FieldText(const char* field, std::size_t size) {
  return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, size)));
}

}  // namespace

std::vector<ColumnSpec> ParseColumnSpec(const QString& spec) {
  std::vector<ColumnSpec> columns;
  qsizetype pos = 0;
  for (;;) {
    const qsizetype comma1 = spec.indexOf(u',', pos);
    if (comma1 < 0) break;
    ColumnSpec c;
    c.heading = spec.mid(pos, comma1 - pos);
    const qsizetype comma2 = spec.indexOf(u',', comma1 + 1);
    if (comma2 < 0) break;
    // Text that is no number gives 0, which is SortKind::Text.
    c.sortKind = static_cast<SortKind>(spec.mid(comma1 + 1, comma2 - comma1 - 1).trimmed().toInt());
    qsizetype end = spec.indexOf(u';', comma2 + 1);
    if (end < 0) end = spec.size();
    c.width = spec.mid(comma2 + 1, end - comma2 - 1).trimmed().toInt();
    columns.push_back(c);
    // After a last column without ";" this is one past the end, where indexOf finds no comma and
    // the loop stops.
    pos = end + 1;
  }
  return columns;
}

Qt::Alignment ColumnAlignment(int column) {
  switch (column) {
    case 2: return Qt::AlignRight | Qt::AlignVCenter;
    case 5: case 6: case 7: case 8: case kPathColumn: return Qt::AlignLeft | Qt::AlignVCenter;
    default: return Qt::AlignCenter;
  }
}

QString SizeText(uint64_t n) {
  if (n == 0) return QStringLiteral("0 KB");
  // 1536 bytes give "1.5 KB"; 1048575 is still below the MB limit and rounds to "1024.0 KB".
  if (n < (uint64_t{1} << 20)) return QString::asprintf("%.1f KB", static_cast<double>(n) / 1024.0);
  if (n < (uint64_t{1} << 30)) return QString::asprintf("%.1f MB", static_cast<double>(n) / 1048576.0);
  return QString::asprintf("%.1f GB", static_cast<double>(n) / 1073741824.0);
}

long long NumberSortValue(const QString& text) {
  return LeadingInteger(text.toStdString()).value_or(0);
}

double SizeSortValue(const QString& text) {
  if (text.size() < 3) return text.toDouble();
  // Drops the space and the two-letter unit. The key is in KB, so "1.5 MB" gives 1536 and "2.0 GB"
  // gives 2097152.
  const double number = text.left(text.size() - 3).toDouble();
  const QString unit = text.right(2);
  if (unit == u"MB") return number * 1024.0;
  if (unit == u"GB") return number * 1048576.0;
  return number;
}

MediaRow RowFromInfo(const std::string& path, uint64_t size, const MediaFileInfo& info) {
  MediaRow row;
  row.size = size;
  auto& t = row.texts;
  t[0] = QString::fromStdString(std::filesystem::path(path).filename().string());
  t[1] = FieldText(info.type, sizeof info.type);
  t[2] = SizeText(size);
  t[3] = FieldText(info.duration, sizeof info.duration);
  t[4] = QString::number(info.bitrate);
  t[5] = FieldText(info.title, sizeof info.title);
  t[6] = FieldText(info.author, sizeof info.author);
  t[7] = FieldText(info.album, sizeof info.album);
  t[8] = FieldText(info.description, sizeof info.description);
  t[9] = info.isProtected ? QStringLiteral("Y") : QStringLiteral("N");
  t[10] = QString::number(info.channels);
  t[11] = QString::number(info.sampleRate);
  t[12] = QString::number(info.bitsPerSample);
  t[13] = FieldText(info.track, sizeof info.track);
  t[14] = FieldText(info.year, sizeof info.year);
  t[15] = FieldText(info.genre, sizeof info.genre);
  t[kPathColumn] = QString::fromStdString(path);
  // Kept as raw bytes, since the decoded cell text may not turn back into the same name.
  // row.modified isn't set here and stays 0.
  row.filePath = path;
  return row;
}

}  // namespace quaverly::ui
