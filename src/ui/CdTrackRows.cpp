/*
 * Turns a disc's table into list rows, and maps an edited cell back to the name of the album text
 * it sets. Both functions walk the same entries, up to the track count or one short of the table's
 * capacity. A row shows the disc's own track number, while its path and text name use the entry's
 * position plus one, so the two can differ.
 */
#include "ui/CdTrackRows.h"

#include <algorithm>

#include "cd/CDInfo.h"
#include "rip/RipTask.h"
#include "tags/MediaFileInfo.h"

namespace quaverly::ui {

QList<MediaRow> CdTrackRows(const cd::CDInfo& disc, const QString& driveRoot, int32_t hiddenTrackSectors) {
  QList<MediaRow> rows;
  // `entry`: the track's entry in the disc's table, -1 for the hidden track.
  auto add = [&](int number, int entry, const QString& title, int64_t sectors, int64_t size, bool audio) {
    MediaRow row;
    auto& t = row.texts;
    t[0] = title;
    t[1] = QStringLiteral("cda");
    t[2] = QString::asprintf("%4.2f MB", static_cast<double>(size) / 1048576.0);
    // The same texts a WAV file of the same PCM shows.
    t[3] = QString::fromStdString(FormatDurationText(std::max<int64_t>(sectors, 0) * 10000000 / 75));
    // 44100 samples * 16 bits * 2 channels = 1411200 bit/s, shown in kbit/s.
    t[4] = QStringLiteral("1411");
    t[5] = title;
    t[6] = QString::fromStdString(disc.TrackArtist(entry));
    t[7] = QString::fromStdString(disc.title);
    t[9] = QStringLiteral("N");
    t[10] = QStringLiteral("2");
    t[11] = QStringLiteral("44100");
    t[12] = QStringLiteral("16");
    t[13] = QString::number(number);
    t[14] = QString::fromStdString(disc.year);
    t[15] = QString::fromStdString(disc.genre);
    // Padded with a space: entry 0 gives "Track 1.cda", entry 9 "Track10.cda".
    t[kPathColumn] = driveRoot + QString::asprintf("Track%2d.cda", entry + 1);
    row.filePath = t[kPathColumn].toStdString();
    // Clamped before the cast, since a negative size would wrap to a huge unsigned one.
    row.size = static_cast<uint64_t>(std::max<int64_t>(size, 0));
    row.trackNumber = number;
    row.dataTrack = !audio;
    row.checked = audio;  // a data track cannot be ripped
    rows.append(std::move(row));
  };
  if (hiddenTrackSectors > 0)
    add(0, -1, QString::fromUtf8(rip::kHiddenTrackTitle), hiddenTrackSectors,
        (int64_t{hiddenTrackSectors} - 1) * 2352, true);  // sized as GetTrackSize sizes a track
  for (int i = 0; i < disc.trackCount && i < cd::CDInfo::kMaxEntries - 1; ++i) {
    // Sectors, size and audio kind are asked for by this number, not by the index i. The end
    // sector is inclusive, hence the + 1: 150 to 449 is 300 sectors, 4 seconds.
    const int number = disc.tracks[i].trackNumber;
    add(number, i, QString::fromStdString(disc.tracks[i].title),
        int64_t{disc.GetEndSector(number)} - disc.GetStartSector(number) + 1, disc.GetTrackSize(number),
        disc.IsAudioTrack(number));
  }
  return rows;
}

std::string CdTextName(int column, int trackNumber, const cd::CDInfo* disc) {
  switch (column) {
    case 6: return "artist";
    case 7: return "title";
    case 14: return "year";
    case 15: return "genre";
    // On a disc numbered from 5, track 6 gives "track2"; a null disc gives an empty name.
    case 0:
      // The album record counts tracks by position, from 1.
      for (int i = 0; disc && i < disc->trackCount && i < cd::CDInfo::kMaxEntries - 1; ++i)
        if (disc->tracks[i].trackNumber == trackNumber) return "track" + std::to_string(i + 1);
      return {};
    default: return {};
  }
}

}  // namespace quaverly::ui
