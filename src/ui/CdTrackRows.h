#pragma once
#include <QList>
#include <QString>

#include "ui/ListColumns.h"

namespace quaverly::cd {
class CDInfo;
}

namespace quaverly::ui {

// The list rows of a disc, one per track, audio tracks checked and data
// tracks not: the track and album texts and the fixed values of CD audio,
// in the texts file rows use. The path column, the row's
// identity, is `driveRoot` + "Track%2d.cda" of the track's position.
QList<MediaRow> CdTrackRows(const cd::CDInfo& disc, const QString& driveRoot);

}  // namespace quaverly::ui
