#pragma once
#include <QList>
#include <QString>
#include <cstdint>
#include <string>

#include "ui/ListColumns.h"

namespace quaverly::cd {
class CDInfo;
}

namespace quaverly::ui {

// The list rows of a disc, one per track, audio tracks checked and data
// tracks not: the track and album texts and the fixed values of CD audio,
// in the texts file rows use. The path column, the row's
// identity, is `driveRoot` + "Track%2d.cda" of the track's position.
// With `hiddenTrackSectors`, track 0 (the audio before track 1) comes
// first, ticked, as "Track 0.cda".
QList<MediaRow> CdTrackRows(const cd::CDInfo& disc, const QString& driveRoot, int32_t hiddenTrackSectors = 0);

// The columns of a CD row the user may type into: title, artist, album,
// year, genre.
inline constexpr int kCdTypableColumns[] = {0, 6, 7, 14, 15};

// The album text a typed column of track `trackNumber`'s row sets, by the
// names cddb::SetAlbumText knows ("track3", "artist" ...); empty for
// another column or a track the disc does not have.
std::string CdTextName(int column, int trackNumber, const cd::CDInfo* disc);

}  // namespace quaverly::ui
