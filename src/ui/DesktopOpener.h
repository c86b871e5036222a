#pragma once
#include <QString>

class QWidget;

namespace quaverly::ui {

// Opens a file, a folder or a web address with the desktop's opener
// (xdg-open), started as a process whose exit status is looked at:
// QDesktopServices reports success as soon as a launcher has started, so a
// file without a handler would fail without a word. A failure is shown in a
// message box over `owner` (if it still exists) naming what could not be
// opened. Returns at once; the process belongs to the application.
void OpenWithDesktop(const QString& pathOrUrl, QWidget* owner);

// The message shown when `pathOrUrl` could not be opened.
QString OpenFailedText(const QString& pathOrUrl);

}  // namespace quaverly::ui
