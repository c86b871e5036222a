#pragma once
#include <QList>
#include <QString>

#include "ui/ListColumns.h"

namespace quaverly::cd {
class CDInfo;
}

namespace quaverly::ui {

// The list rows of a disc, one per track, checked: the track and album
// texts and the fixed values of CD audio. The path column, the row's
// identity, is `driveRoot` + "Track%2d.cda" of the track's position.
QList<MediaRow> CdTrackRows(const cd::CDInfo& disc, const QString& driveRoot);

}  // namespace quaverly::ui
