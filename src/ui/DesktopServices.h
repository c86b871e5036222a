#pragma once
#include <QString>
#include <filesystem>
#include <functional>

class QWidget;

namespace quaverly::ui {

// What the progress dialog does when a job ends, injectable so that tests
// never play sounds or power anything off.
struct CompletionActions {
  std::function<void()> playSound;
  std::function<void(QWidget* owner)> shutDown;
};

// The desktop's own: the sound theme's "complete" sound and logind's power-off.
CompletionActions SystemCompletionActions(const std::filesystem::path& programDir);

// True when a PulseAudio or PipeWire server is reachable.
bool SoundServerRunning();
// Plays the theme's "complete" sound (our own chime when the theme has
// none) without waiting; silently nothing when there is no sound server.
void PlayCompleteSound(const std::filesystem::path& programDir);
// Asks logind to power off; a refusal is shown in a message box.
void PowerOffThroughLogind(QWidget* owner);

// Opens a URL or local file in the desktop's handler; falls back to $BROWSER
// for web addresses. False when nothing could be started.
bool OpenInDesktop(const QString& urlOrPath);

}  // namespace quaverly::ui
