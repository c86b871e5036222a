#pragma once
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cd/CDInfo.h"
#include "cd/DiscLayout.h"
#include "rip/RipPlan.h"
#include "cd/Drive.h"
#include "common/AppPaths.h"
#include "ui/CdCoverFetch.h"
#include "ui/CdDriveWorker.h"
#include "ui/CdLookup.h"
#include "ui/CdMatchDialog.h"
#include "ui/CdReleaseDialog.h"

class QWidget;

namespace quaverly::ui {

// The CD side of the main window, without its widgets: the drives, the
// disc of the chosen drive node, its album lookup and the one rip at a
// time. Drive access runs on the CD worker, lookups on threads of their
// own; results come back as signals on the GUI thread, and a result that
// belongs to a node the user has left (older generation) is dropped.
class CCdSide : public QObject {
  Q_OBJECT
 public:
  // `owner` parents the match dialog.
  CCdSide(AppPaths paths, cd::CdInitOptions options, QWidget* owner);
  // Stops the lookups, then ends the CD layer on its worker.
  ~CCdSide() override;

  // Starts the CD layer with the program's settings file and lists the
  // drives (drivesFound).
  void Init();
  // Watches Brondel.ini (the user's and the program folder's): once it
  // has changed the CD layer starts again from it (a new disc image, new
  // drive settings) and the shown drive is read again; during a rip, after it.
  void WatchSettingsFile();
  bool RestartPending() const { return restartAfterRip_; }
  // A drive node was chosen: its disc is read (discListed or discMissing
  // follows); during a rip no drive is touched until it ends. `again`
  // reads the shown drive once more (F5, after a rip): the same disc keeps
  // its texts and no new lookup starts.
  void ShowDrive(int drive, bool again = false);
  // Another node was chosen: a running lookup is abandoned at once and
  // nothing of it or of a pending read reaches the window.
  void Leave();
  // A lookup of the shown disc at the CDDB server; false when there is no
  // disc or a lookup runs already.
  bool LookUp();

  // Reserves the CD layer for a rip from `drive`: `driveReady` runs on the
  // GUI thread once the worker has finished every earlier job. False while
  // another rip runs.
  bool BeginRip(int drive, std::function<void()> driveReady);
  // The rip has ended (its worker is joined); the shown drive is read again.
  void EndRip();
  // The settings file has changed: the CD layer reads its drive settings
  // again on the CD worker (after the rip, while one runs), from `iniFile`
  // (the user's copy once one was written).
  void ReloadSettings(const std::filesystem::path& iniFile);
  // Opens the tray of `drive` on the CD worker; false (nothing done) while
  // a rip runs. A failure is shown in the status line; the shown drive is
  // read again afterwards.
  bool Eject(int drive);

  int ShownDrive() const { return shownDrive_; }
  const cd::CDInfo* Disc() const { return shownDisc_.get(); }
  // The shown disc's layout from the Q sub-channel; null while there is no disc.
  const cd::DiscLayout* Layout() const { return shownLayout_.get(); }
  // The sectors of the shown disc's hidden track when they hold audio (a
  // rip's track 0); 0 when there is none or it is digital silence.
  int32_t HiddenTrackSectors() const { return shownHiddenSectors_; }
  // The shown drive as its last read found it (model, mode, read offset).
  const std::optional<rip::RipDriveFacts>& ShownDriveFacts() const { return shownDriveFacts_; }
  bool IsLookingUp() const { return currentLookup_ != 0; }
  // Lookup threads not yet joined, abandoned ones included.
  bool HasLookupThreads() const { return !lookups_.empty(); }
  bool IsRipping() const { return rippingDrive_ >= 0; }
  int RippingDrive() const { return rippingDrive_; }
  const QStringList& DriveNames() const { return driveNames_; }
  // The drive's settings section; empty when `drive` names none.
  std::string DriveSection(int drive) const;
  CCdMatchDialog* OpenMatchDialog() const { return matchDialog_; }
  CCdReleaseDialog* OpenReleaseDialog() const { return releaseDialog_; }
  // A text the user typed for the shown disc ("artist", "title", "year",
  // "genre", "trackN"): kept where lookups keep album texts, then listed
  // again; a failure goes to the status line.
  void TypeAlbumText(const std::string& name, const std::string& value);
  // Several such texts (name, value), kept together; the failure is returned.
  Result TypeAlbumTexts(const std::vector<std::pair<std::string, std::string>>& texts);

  // The front cover of the shown disc's release and its image; null while
  // there is none (no release, covers off, not fetched yet, not to be had).
  std::shared_ptr<const CoverArt> Cover() const { return shownCover_; }
  const QImage& CoverImage() const { return coverImage_; }
  // Runs `then` on the GUI thread with the cover of release `releaseId`
  // once a fetch of it has ended (at once when none runs), so that a rip
  // started meanwhile waits for the cover instead of fetching it again.
  // Null when the shown disc has another release by then.
  void WhenCoverFetched(const std::string& releaseId, std::function<void(std::shared_ptr<const CoverArt>)> then);

 signals:
  void drivesFound(const QStringList& names, const QStringList& devices);
  // Disc() holds the shown drive's disc: read, read again or refilled by a lookup.
  void discListed(int drive);
  void discMissing(int drive, const QString& reason);
  void lookupRunning(bool running);
  void statusChanged(const QString& text);
  // Cover() and CoverImage() changed.
  void coverChanged();

 private:
  struct DiscRead;
  struct KnownLayout;
  struct ChoiceWait;

  // On the CD worker.
  // `shown`: the shown disc's layout, taken again when the drive still holds
  // that disc (the gap search over the Q sub-channel is the slow part).
  static DiscRead ReadDisc(int drive, const AppPaths& paths, const std::optional<KnownLayout>& shown);
  template <class F>
  void Post(F&& f);
  // Starts the layer (again) and lists the drives; `reread` reads the
  // shown drive again once they are listed.
  void StartLayer(bool reread);
  // The settings file as it is on disk now: which one, its time and size.
  QString SettingsStamp() const;
  void OnSettingsMaybeChanged();
  void OnDiscRead(uint64_t generation, int drive, const DiscRead& read);
  // No disc is shown: what was read of it, its lookup and its cover go.
  void ForgetDisc();
  void StartLookup();
  void AbandonLookup();
  void OnLookupDone(uint64_t id, uint64_t generation, const Result& result, std::shared_ptr<cd::CDInfo> disc);
  // On a lookup's thread: the user's choice among `items` in a `Dialog` on
  // the GUI thread (`open` holds it while shown); none after a stop.
  // Fetches the cover of the shown disc's release unless it is shown or
  // on its way already; drops the cover of another release.
  void FetchCover();
  void DropCover();
  void OnCoverFetched(uint64_t id, const CCdCoverFetch::Fetched& fetched);
  void RunCoverWaiters();
  template <class Dialog, class Item>
  std::optional<std::size_t> AskAndWait(uint64_t generation, const std::vector<Item>& items,
                                        QPointer<Dialog> CCdSide::*open, std::stop_token stop);

  AppPaths paths_;
  cd::CdInitOptions options_;
  QWidget* owner_;
  QStringList driveNames_;
  int shownDrive_ = -1;
  std::shared_ptr<cd::CDInfo> shownDisc_;
  std::shared_ptr<const cd::DiscLayout> shownLayout_;
  int32_t shownHiddenSectors_ = 0;
  std::optional<rip::RipDriveFacts> shownDriveFacts_;
  uint64_t generation_ = 0;
  int rippingDrive_ = -1;
  std::vector<std::string> driveSections_;
  std::optional<std::filesystem::path> reloadAfterRip_;
  bool restartAfterRip_ = false;
  QFileSystemWatcher settingsWatcher_;
  QTimer settingsQuiet_;  // an editor's save is several events
  QString settingsStamp_;
  // Lookups by id: the current one and abandoned ones still ending; each is
  // removed (joined) when its thread reports that it is done.
  std::map<uint64_t, std::unique_ptr<CCdLookup>> lookups_;
  uint64_t lastLookupId_ = 0;
  uint64_t currentLookup_ = 0;
  // The cover: the release it belongs to, the running fetch (abandoned ones
  // end on their own and are joined when they report), who waits for it.
  std::string coverRelease_;
  std::shared_ptr<const CoverArt> shownCover_;
  QImage coverImage_;
  std::map<uint64_t, std::unique_ptr<CCdCoverFetch>> coverFetches_;
  uint64_t lastCoverFetch_ = 0;
  uint64_t currentCoverFetch_ = 0;
  std::vector<std::function<void(std::shared_ptr<const CoverArt>)>> coverWaiters_;
  QPointer<CCdMatchDialog> matchDialog_;
  QPointer<CCdReleaseDialog> releaseDialog_;
  std::optional<cd::DriveSession> drives_;  // up while the window lives; touched on the worker only
  CCdDriveWorker worker_;  // last: its jobs still run while the rest exists
};

}  // namespace quaverly::ui
