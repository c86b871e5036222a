#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ConverterApp.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"
#include "ui/MainDialog.h"

namespace quaverly::test {

inline std::unique_ptr<CConverterApp> MakeApp(const TempDir& root, const std::vector<std::string>& args = {}) {
  return std::make_unique<CConverterApp>(AppPaths::UnderRoot(root.path(), ProgramDir()), args);
}

// Services of a main window that never plays a sound or powers the machine off.
inline ui::MainDialogServices QuietServices() {
  ui::MainDialogServices s;
  s.completion.playSound = [] {};
  s.completion.shutDown = [](QWidget*) {};
  return s;
}

// A one-second 16-bit stereo tone.
inline void WriteToneWav(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  WriteWav(path.string(), 44100, 2, MakeTone(44100, 2, 44100));
}

inline bool WaitFor(const std::function<bool()>& condition, int ms = 20000) {
  return QTest::qWaitFor(condition, ms);
}

// While it lives, the freedesktop trash (and other XDG data) is a folder
// of the test's own, so that no real trash is touched.
class PrivateDataHome {
 public:
  explicit PrivateDataHome(const std::filesystem::path& folder) {
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
    std::filesystem::create_directories(folder);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
  }
  ~PrivateDataHome() {
    if (old_.empty())
      unsetenv("XDG_DATA_HOME");
    else
      setenv("XDG_DATA_HOME", old_.c_str(), 1);
  }
  PrivateDataHome(const PrivateDataHome&) = delete;
  PrivateDataHome& operator=(const PrivateDataHome&) = delete;

 private:
  std::string old_;
};

// Clicks `button` once it takes clicks (a prompt ignores them for a moment
// after it opens).
inline void ClickWhenEnabled(QAbstractButton* button) {
  WaitFor([button] { return button->isEnabled(); });
  button->click();
}

// Runs `action` on the next modal window of type T once it is open (a
// message box or prompt that blocks the caller in its own event loop).
template <class T>
void OnNextModal(std::function<void(T*)> action) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      action(modal);
    }
  });
  timer->start();
}

// Runs one action on each new modal dialog of type T, in order.
template <class T>
class OnModals {
 public:
  explicit OnModals(std::vector<std::function<void(T*)>> actions) : actions_(std::move(actions)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
      if (!modal || modal == last_ || next_ == actions_.size()) return;
      last_ = modal;
      actions_[next_++](modal);
    });
    timer_.start();
  }
  std::size_t Done() const { return next_; }

 private:
  std::vector<std::function<void(T*)>> actions_;
  std::size_t next_ = 0;
  QPointer<T> last_;
  QTimer timer_;
};

}  // namespace quaverly::test
