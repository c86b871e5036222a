#include "ui/CdSide.h"

#include <QFileInfo>
#include <QMetaObject>
#include <condition_variable>
#include <mutex>
#include <tuple>
#include <utility>

#include "cd/Drive.h"
#include "cd/RipSettings.h"
#include "cddb/AlbumEdits.h"
#include "cddb/CddbSettings.h"
#include "cddb/LocalAlbumInfo.h"
#include "musicbrainz/Lookup.h"
#include "tags/Genres.h"
#include "ui/CdMatchDialog.h"
#include "ui/CdReleaseDialog.h"

namespace quaverly::ui {

struct CCdSide::DiscRead {
  std::shared_ptr<cd::CDInfo> disc;  // null when there is none to list
  std::shared_ptr<const cd::DiscLayout> layout;  // pregaps, ISRCs, MCN: for the rip's sheet and log
  int32_t hiddenTrackSectors = 0;  // the audio before track 1; 0 when there is none or it is silence
  std::optional<rip::RipDriveFacts> drive;  // the drive's model and reading settings, for the rip log
  QString reason;
  bool autoConnect = false;  // "CDBBAutoConnect" as the read found it
};

struct CCdSide::KnownLayout {
  std::tuple<uint32_t, int, int32_t> disc;
  std::shared_ptr<const cd::DiscLayout> layout;
  int32_t hiddenTrackSectors = 0;
};

namespace {
// No database knows the disc; its texts are its own.
constexpr const char* kFromCdTextText = "专辑信息来自光盘的 CD-Text";
}  // namespace

// A lookup thread waiting for the user's choice among several matches.
struct CCdSide::ChoiceWait {
  std::mutex mutex;
  std::condition_variable_any answered;
  bool done = false;
  std::optional<std::size_t> choice;

  void Answer(std::optional<std::size_t> value) {
    std::lock_guard lock(mutex);
    if (done) return;
    done = true;
    choice = value;
    answered.notify_all();
  }
};

namespace {

QString Trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }

// A further drive of a model already listed is named "(1)", "(2)", ...:
// the node shows the model with it.
QString DriveNodeName(const cd::DriveInfo& drive) {
  const QString name = Trimmed(drive.name);
  if (!name.startsWith('(')) return name;
  return Trimmed(drive.model) + ' ' + name;
}

// What tells one disc from another when a drive is read again.
std::tuple<uint32_t, int, int32_t> DiscKey(const cd::CDInfo& disc) {
  return {disc.discId, disc.trackCount, disc.tracks[0].startSector};
}

// A failure text of the CDDB client on one line.
QString OneLine(const std::string& text) {
  QString line = QString::fromStdString(text);
  line.replace('\r', ' ').replace('\n', ' ');
  return line.simplified();
}

}  // namespace

// The drive's disc, its table of contents and what this machine knows of
// its album.
CCdSide::DiscRead CCdSide::ReadDisc(int drive, const AppPaths& paths, const std::optional<KnownLayout>& shown) {
  DiscRead read;
  auto opened = cd::Drive::Open(drive);
  if (!opened) {
    read.reason = QStringLiteral("找不到这个光驱。");
    return read;
  }
  const cddb::CddbSettings settings = cddb::CddbSettings::Load(paths);
  GenreTable genres(settings.GenreFile());
  cddb::LocalAlbumInfo known(settings, genres);
  auto disc = std::make_shared<cd::CDInfo>(paths.BrondelIni());
  const cd::DiscRead disk = opened->ReadDisc(*disc, {.known = &known, .requireAudio = true});
  switch (disk.fault) {
    case cd::DiscFault::kNone: break;
    case cd::DiscFault::kNotReady: read.reason = QStringLiteral("光驱中没有光盘。"); return read;
    case cd::DiscFault::kUnreadableToc:
      read.reason = QStringLiteral("无法读取光盘的目录: %1").arg(QString::fromStdString(disk.tocError));
      return read;
    case cd::DiscFault::kNoTracks:
    case cd::DiscFault::kNoAudio: read.reason = QStringLiteral("光驱中的光盘不是音频 CD。"); return read;
  }
  musicbrainz::FillKnownCredits(paths.dataDir, *disc);
  if (shown && shown->disc == DiscKey(*disc)) {
    read.layout = shown->layout;
    read.hiddenTrackSectors = shown->hiddenTrackSectors;
  } else {
    read.layout = std::make_shared<const cd::DiscLayout>(cd::ReadDiscLayout(*opened, *disc));
    // Digital silence before track 1 is no track; unreadable audio is not offered either.
    if (const auto audio = cd::HiddenTrackHoldsAudio(*opened, read.layout->hiddenSectors); audio && *audio)
      read.hiddenTrackSectors = read.layout->hiddenSectors;
  }
  read.drive = rip::DescribeDrive(*opened);
  read.disc = std::move(disc);
  read.autoConnect = settings.autoConnect;
  return read;
}

CCdSide::CCdSide(AppPaths paths, cd::CdInitOptions options, QWidget* owner)
    : paths_(std::move(paths)), options_(std::move(options)), owner_(owner) {}

CCdSide::~CCdSide() {
  if (matchDialog_) matchDialog_->reject();
  if (releaseDialog_) releaseDialog_->reject();
  lookups_.clear();  // each stops and is joined
  coverFetches_.clear();
  worker_.DropPending();
  worker_.Post([this] { drives_.reset(); });
  // Joined here, while everything a job may post to still exists.
  worker_.Finish();
}

template <class F>
void CCdSide::Post(F&& f) {
  QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

void CCdSide::Init() { StartLayer(false); }

void CCdSide::StartLayer(bool reread) {
  worker_.Post([this, ini = paths_.BrondelIni(), options = options_, reread] {
    QStringList names, devices;
    std::vector<std::string> sections;
    drives_.reset();
    if (auto started = cd::DriveSession::Start(ini, options)) {
      drives_.emplace(std::move(*started));
      for (const cd::DriveInfo& drive : drives_->List()) {
        names << DriveNodeName(drive);
        devices << QString::fromStdString(drive.device);
        sections.push_back(drive.name);
      }
    }
    const QString problem = QString::fromStdString(cd::DriveProblem());
    Post([this, names, devices, sections, problem, reread] {
      driveNames_ = names;
      driveSections_ = sections;
      emit drivesFound(names, devices);
      // The virtual drive's image is unusable: say where and why.
      if (!problem.isEmpty()) emit statusChanged(QStringLiteral("虚拟光驱不可用: %1").arg(problem));
      if (reread && shownDrive_ >= 0 && shownDrive_ < driveNames_.size()) ShowDrive(shownDrive_, true);
    });
  });
}

QString CCdSide::SettingsStamp() const {
  const QFileInfo file(QString::fromStdString(paths_.BrondelIni().string()));
  if (!file.exists()) return {};
  return file.absoluteFilePath() + '|' + QString::number(file.size()) + '|' +
         QString::number(file.lastModified().toMSecsSinceEpoch());
}

void CCdSide::WatchSettingsFile() {
  settingsStamp_ = SettingsStamp();
  settingsQuiet_.setSingleShot(true);
  settingsQuiet_.setInterval(300);
  connect(&settingsQuiet_, &QTimer::timeout, this, &CCdSide::OnSettingsMaybeChanged);
  // The folders too: an editor saves by renaming a new file into place,
  // and the user's copy may appear where there was none.
  for (const std::filesystem::path& folder : {paths_.configDir, paths_.programDir})
    if (QFileInfo(QString::fromStdString(folder.string())).isDir())
      settingsWatcher_.addPath(QString::fromStdString(folder.string()));
  const QString user = QString::fromStdString((paths_.configDir / "Brondel.ini").string());
  const QString shipped = QString::fromStdString((paths_.programDir / "Brondel.ini").string());
  for (const QString& file : {user, shipped})
    if (QFileInfo::exists(file)) settingsWatcher_.addPath(file);
  const auto changed = [this] { settingsQuiet_.start(); };
  connect(&settingsWatcher_, &QFileSystemWatcher::fileChanged, this, changed);
  connect(&settingsWatcher_, &QFileSystemWatcher::directoryChanged, this, changed);
}

void CCdSide::OnSettingsMaybeChanged() {
  // A file replaced by a rename is no longer watched: watch the new one.
  for (const std::filesystem::path& file : {paths_.configDir / "Brondel.ini", paths_.programDir / "Brondel.ini"}) {
    const QString name = QString::fromStdString(file.string());
    if (QFileInfo::exists(name) && !settingsWatcher_.files().contains(name)) settingsWatcher_.addPath(name);
  }
  const QString stamp = SettingsStamp();
  if (stamp == settingsStamp_) return;  // another file of the folder
  settingsStamp_ = stamp;
  if (IsRipping()) {
    // The rip reads its drive's settings: the layer starts again after it.
    restartAfterRip_ = true;
    return;
  }
  StartLayer(true);
}

bool CCdSide::Eject(int drive) {
  if (IsRipping()) return false;
  worker_.Post([this, drive] {
    auto opened = cd::Drive::Open(drive);
    const Result ejected = opened ? opened->Eject() : opened.status();
    const QString problem = ejected ? QString() : QString::fromStdString(ejected.text());
    Post([this, drive, problem] {
      if (!problem.isEmpty()) emit statusChanged(QStringLiteral("无法弹出光盘: %1").arg(problem));
      if (drive == shownDrive_) ShowDrive(drive, true);
    });
  });
  return true;
}

void CCdSide::ShowDrive(int drive, bool again) {
  if (!again || drive != shownDrive_) {
    Leave();
    shownDrive_ = drive;
  }
  if (IsRipping()) {
    // The CD layer reads for the rip: not a command to any drive beside it.
    const QString busy = QStringLiteral("正在抓取音轨，抓取结束后才能读取光驱。");
    if (again)
      emit statusChanged(busy);  // the rows shown stay
    else
      emit discMissing(drive, busy);
    return;
  }
  if (!again) emit statusChanged(QStringLiteral("正在读取光盘..."));
  const uint64_t generation = generation_;
  std::optional<KnownLayout> known;
  if (shownDisc_ && shownLayout_) known = KnownLayout{DiscKey(*shownDisc_), shownLayout_, shownHiddenSectors_};
  worker_.Post([this, generation, drive, paths = paths_, known = std::move(known)] {
    auto read = std::make_shared<const DiscRead>(ReadDisc(drive, paths, known));
    Post([this, generation, drive, read] { OnDiscRead(generation, drive, *read); });
  });
}

void CCdSide::Leave() {
  ++generation_;
  shownDrive_ = -1;
  ForgetDisc();
}

void CCdSide::ForgetDisc() {
  shownDisc_.reset();
  shownLayout_.reset();
  shownHiddenSectors_ = 0;
  shownDriveFacts_.reset();
  AbandonLookup();
  DropCover();
}

void CCdSide::OnDiscRead(uint64_t generation, int drive, const DiscRead& read) {
  if (generation != generation_ || drive != shownDrive_) return;
  if (!read.disc) {
    ForgetDisc();
    emit discMissing(drive, read.reason);
    return;
  }
  shownDriveFacts_ = read.drive;  // the drive's settings may have changed, the disc or not
  const bool sameDisc = shownDisc_ && DiscKey(*shownDisc_) == DiscKey(*read.disc);
  if (sameDisc) {
    emit discListed(drive);
    return;
  }
  AbandonLookup();
  shownDisc_ = read.disc;
  shownLayout_ = read.layout;
  shownHiddenSectors_ = read.hiddenTrackSectors;
  emit statusChanged(shownDisc_->fromCdText ? QString::fromUtf8(kFromCdTextText) : QString());
  emit discListed(drive);
  FetchCover();
  if (read.autoConnect) StartLookup();
}

bool CCdSide::LookUp() {
  if (!shownDisc_ || IsLookingUp()) return false;
  StartLookup();
  return true;
}

template <class Dialog, class Item>
std::optional<std::size_t> CCdSide::AskAndWait(uint64_t generation, const std::vector<Item>& items,
                                               QPointer<Dialog> CCdSide::*open, std::stop_token stop) {
  auto wait = std::make_shared<ChoiceWait>();
  Post([this, generation, items, wait, open] {
    // A newer disc, or a choice already asked for, answers nothing.
    if (generation != generation_ || this->*open) {
      wait->Answer(std::nullopt);
      return;
    }
    auto* dialog = new Dialog(items, owner_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [dialog, wait] { wait->Answer(dialog->Chosen()); });
    this->*open = dialog;
    dialog->open();
  });
  std::unique_lock lock(wait->mutex);
  if (!wait->answered.wait(lock, stop, [&] { return wait->done; })) return std::nullopt;
  return wait->choice;
}

void CCdSide::StartLookup() {
  const uint64_t generation = generation_;
  const uint64_t id = ++lastLookupId_;
  CCdLookup::Callbacks callbacks;
  callbacks.progress = [this, generation](const std::string& text) {
    Post([this, generation, t = QString::fromStdString(text)] {
      if (generation == generation_) emit statusChanged(t);
    });
  };
  callbacks.choose = [this, generation](const std::vector<cddb::CddbMatch>& matches, std::stop_token stop) {
    return AskAndWait(generation, matches, &CCdSide::matchDialog_, std::move(stop));
  };
  callbacks.chooseRelease = [this, generation](const std::vector<musicbrainz::Release>& releases,
                                               std::stop_token stop) {
    return AskAndWait(generation, releases, &CCdSide::releaseDialog_, std::move(stop));
  };
  callbacks.done = [this, id, generation](Result result, std::shared_ptr<cd::CDInfo> disc) {
    Post([this, id, generation, result, disc] { OnLookupDone(id, generation, result, disc); });
  };
  lookups_.emplace(id, std::make_unique<CCdLookup>(*shownDisc_, paths_, std::move(callbacks)));
  currentLookup_ = id;
  emit lookupRunning(true);
}

void CCdSide::AbandonLookup() {
  if (matchDialog_) matchDialog_->reject();
  if (releaseDialog_) releaseDialog_->reject();
  if (currentLookup_ == 0) return;
  // It ends within a socket slice and is joined when it reports; the
  // window does not wait for it.
  if (const auto it = lookups_.find(currentLookup_); it != lookups_.end()) it->second->Stop();
  currentLookup_ = 0;
  emit lookupRunning(false);
}

void CCdSide::OnLookupDone(uint64_t id, uint64_t generation, const Result& result, std::shared_ptr<cd::CDInfo> disc) {
  lookups_.erase(id);
  if (id != currentLookup_) return;  // abandoned
  currentLookup_ = 0;
  emit lookupRunning(false);
  if (generation != generation_) return;
  const QString failure = QStringLiteral("读取 CDDB 失败: %1").arg(OneLine(result.text()));
  if (!disc) {
    emit statusChanged(failure);
    return;
  }
  // An album found but not kept is shown, and so is why it was not kept.
  shownDisc_ = std::move(disc);
  emit statusChanged(result ? QString() : failure);
  emit discListed(shownDrive_);
  FetchCover();
}

void CCdSide::FetchCover() {
  const std::string release = shownDisc_ ? shownDisc_->musicBrainzReleaseId : std::string();
  if (release == coverRelease_) return;
  DropCover();
  coverRelease_ = release;
  if (release.empty()) return;
  const uint64_t id = ++lastCoverFetch_;
  currentCoverFetch_ = id;
  coverFetches_.emplace(id, std::make_unique<CCdCoverFetch>(release, paths_, [this, id](CCdCoverFetch::Fetched f) {
                          Post([this, id, f = std::move(f)] { OnCoverFetched(id, f); });
                        }));
}

void CCdSide::DropCover() {
  if (const auto it = coverFetches_.find(currentCoverFetch_); it != coverFetches_.end()) it->second->Stop();
  currentCoverFetch_ = 0;
  coverRelease_.clear();
  const bool shown = shownCover_ || !coverImage_.isNull();
  shownCover_.reset();
  coverImage_ = QImage();
  RunCoverWaiters();  // with no cover: their disc has gone
  if (shown) emit coverChanged();
}

void CCdSide::OnCoverFetched(uint64_t id, const CCdCoverFetch::Fetched& fetched) {
  coverFetches_.erase(id);
  if (id != currentCoverFetch_) return;  // abandoned
  currentCoverFetch_ = 0;
  shownCover_ = fetched.cover;
  coverImage_ = fetched.image;
  if (!fetched.result) emit statusChanged(QStringLiteral("封面: %1").arg(OneLine(fetched.result.text())));
  RunCoverWaiters();
  emit coverChanged();
}

void CCdSide::RunCoverWaiters() {
  for (auto& then : std::exchange(coverWaiters_, {})) then(shownCover_);
}

void CCdSide::WhenCoverFetched(const std::string& releaseId,
                               std::function<void(std::shared_ptr<const CoverArt>)> then) {
  if (releaseId.empty() || releaseId != coverRelease_) return then(nullptr);
  if (currentCoverFetch_ != 0) return coverWaiters_.push_back(std::move(then));
  then(shownCover_);
}

void CCdSide::TypeAlbumText(const std::string& name, const std::string& value) {
  if (const Result typed = TypeAlbumTexts({{name, value}}); !typed) emit statusChanged(OneLine(typed.text()));
}

Result CCdSide::TypeAlbumTexts(const std::vector<std::pair<std::string, std::string>>& texts) {
  if (!shownDisc_) return Result::Error("no disc is shown");
  const cddb::CddbSettings settings = cddb::CddbSettings::Load(paths_);
  GenreTable genres(settings.GenreFile());
  // A copy: a rip or lookup started from the shown disc keeps what it took.
  auto disc = std::make_shared<cd::CDInfo>(*shownDisc_);
  Result result;
  for (const auto& [name, value] : texts)
    if (result) result = cddb::SetAlbumText(*disc, name, value, genres);
  if (result) {
    result = cddb::KeepEditedAlbum(*disc, settings, genres);
    shownDisc_ = std::move(disc);
  }
  emit discListed(shownDrive_);
  return result;
}

bool CCdSide::BeginRip(int drive, std::function<void()> driveReady) {
  if (IsRipping()) return false;
  rippingDrive_ = drive;
  // After the drive's pending reads: the rip then has the CD layer to itself.
  worker_.Post([this, ready = std::move(driveReady)] { Post(ready); });
  return true;
}

void CCdSide::EndRip() {
  rippingDrive_ = -1;
  emit statusChanged(QString());  // no longer busy
  if (std::exchange(restartAfterRip_, false)) {
    // Starting again reads every setting, and then the shown drive.
    reloadAfterRip_.reset();
    StartLayer(true);
    return;
  }
  if (reloadAfterRip_) ReloadSettings(*std::exchange(reloadAfterRip_, std::nullopt));
  if (shownDrive_ >= 0) ShowDrive(shownDrive_, true);
}

void CCdSide::ReloadSettings(const std::filesystem::path& iniFile) {
  // Our own save: the watcher need not start the layer again for it.
  settingsStamp_ = SettingsStamp();
  // A running extraction reads its drive's settings: they change after it.
  if (IsRipping()) {
    reloadAfterRip_ = iniFile;
    return;
  }
  worker_.Post([iniFile] { cd::ReloadCdSettings(iniFile); });
}

std::string CCdSide::DriveSection(int drive) const {
  return drive >= 0 && drive < static_cast<int>(driveSections_.size()) ? driveSections_[drive] : std::string();
}

}  // namespace quaverly::ui
