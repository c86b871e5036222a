#pragma once

class QWidget;

namespace quaverly::ui {

// The largest height up to `wanted` that lets `window`'s frame fit the
// available area of its screen.
int HeightOnScreen(const QWidget* window, int wanted);

// Moves a top-level window, by as little as needed, so that its frame lies
// within the available area of its screen (a window that grew or was
// placed near an edge would otherwise hang off it).
void KeepOnScreen(QWidget* window);

}  // namespace quaverly::ui
