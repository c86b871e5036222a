#pragma once
#include <vector>

namespace quaverly::ui {

class CMainDialog;

// The list's tag commands, each on the selected rows in list order; the
// rows' tag cells (or name and path) follow the file afterwards.
void EditTags(CMainDialog& dialog, const std::vector<int>& rows);
// The same editor on CD track rows: it edits the album (artist, title,
// year, genre) and each track's title, kept as texts typed in the list are.
void EditCdTrackTags(CMainDialog& dialog, const std::vector<int>& rows);
void BatchEditTags(CMainDialog& dialog, const std::vector<int>& rows);
// `column`: the title, artist or album column the new names come from.
void RenameByTag(CMainDialog& dialog, const std::vector<int>& rows, int column);

}  // namespace quaverly::ui
