#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeView>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "GuiTestSupport.h"
#include "cd/CDInfo.h"
#include "cd/CdFixture.h"
#include "support/GappedDisc.h"
#include "support/Process.h"
#include "cddb/CddbTestSupport.h"
#include "cddb/FakeCddbServer.h"
#include "cddb/LocalStore.h"
#include "musicbrainz/AnswerJson.h"
#include "ScriptedHttpServer.h"
#include "tags/Genres.h"
#include "ui/CdCoverView.h"
#include "ui/CdSide.h"
#include "ui/ControlIds.h"
#include "ui/FolderTree.h"
#include "ui/ListCommands.h"
#include "ui/MainDialog.h"
#include "ui/RipDialog.h"
#include "ui/TagDialogs.h"

namespace quaverly::ui {
namespace {

namespace fs = std::filesystem;
using cddb::test::FakeCddbServer;
using cddb::test::Lines;
using test::WaitFor;

constexpr int kDriveA = 0;  // on the SG_IO path: the disc of most tests
constexpr int kDriveB = 1;  // on the SG_IO path: another disc
constexpr int kVirtualDrive = 2;  // [VirtualDrive] of Brondel.ini, over disc A's image

// A PNG file's bytes: one colour, `size` pixels.
std::string Png(QSize size, QColor colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The album artist and the front cover's bytes (in hex) of a FLAC file as mutagen reads them.
std::string FlacAlbumAndCover(const fs::path& file) {
  const test::ProcessResult r = test::RunProgram(
      {"/usr/bin/python3", "-c",
       "import sys, mutagen\nf = mutagen.File(sys.argv[1])\n"
       "print(f['albumartist'][0], f.pictures[0].mime, f.pictures[0].data.hex())\n",
       file.string()});
  return r.exitCode == 0 ? r.out : r.err;
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  for (const unsigned char c : bytes) hex += QString::asprintf("%02x", c).toStdString();
  return hex;
}

// The window over three drives: two answered through the pass-through's
// system calls (so every command they get is seen) and the virtual drive
// of the settings file. Disc A has three audio tracks, disc B two.
class CdModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guiThread_ = std::this_thread::get_id();
    layoutA_.trackSectors = {75, 100, 150};
    layoutA_.seed = 3;
    layoutB_.trackSectors = {90, 60};
    layoutB_.seed = 4;
    cueA_ = cd::test::MakeDisc(root_, layoutA_, "a");
    cueB_ = cd::test::MakeDisc(root_, layoutB_, "b");
    sgio_ = std::make_shared<cd::test::FakeSgIo>();
    sgio_->drives = {Drive(cueA_, "DRIVE A"), Drive(cueB_, "DRIVE B")};
    sgio_->hook = [this](std::size_t device, sg_io_hdr_t&) -> std::optional<int> {
      if (std::this_thread::get_id() == guiThread_) ++commandsOnGuiThread_;
      if (device == kDriveB) ++commandsToB_;
      return std::nullopt;
    };
    app_ = test::MakeApp(root_);
    fs::create_directories(app_->paths().tempDir);
    Configure(0, false);
  }
  void TearDown() override {
    dialog_.reset();
    // No drive command, lookup or rip step ran on the GUI thread.
    EXPECT_EQ(commandsOnGuiThread_, 0);
  }

  std::shared_ptr<vdrive::VirtualDrive> Drive(const fs::path& cue, const std::string& product, int delayUs = 0) {
    vdrive::VirtualDriveConfig config;
    config.image = cue;
    config.vendor = "TESTSG";
    config.product = product;
    config.faults.sectorDelayUs = delayUs;
    std::string error;
    std::shared_ptr<vdrive::VirtualDrive> drive = vdrive::VirtualDrive::Create(config, error);
    EXPECT_TRUE(drive) << error;
    return drive;
  }

  // CDDB only unless `musicBrainz` says otherwise.
  void Configure(int port, bool autoConnect, const std::string& email = "me@example.org",
                 const std::string& musicBrainz = "Order=1\n") {
    fs::create_directories(app_->paths().configDir);
    test::WriteTextFile(app_->paths().configDir / "Brondel.ini",
                        "[General]\nCDDDEmailAddress=" + email + "\nCDBBTimeOut=10\nCDBBAutoConnect=" +
                            (autoConnect ? "1" : "0") +
                            "\n[CDDB Servers]\nNumSites=1\nActiveSite=0\nAddress0=127.0.0.1\nPort0=" +
                            std::to_string(port) + "\nPath0=-\nProtocol0=0\n[AccurateRip]\nLookup=0\n[VirtualDrive]\nImage=" +
                            cueA_.string() + "\n[MusicBrainz]\n" + musicBrainz);
  }

  // A MusicBrainz server that knows disc A as one release, and the cover
  // archive (redirecting to `image`), on one loopback port the settings
  // name; `beforeCover` runs as the cover is asked for.
  std::unique_ptr<net::test::ScriptedHttpServer> ServeReleaseWithCover(
      const std::string& image, std::function<void(net::test::ServerConnection&)> beforeCover) {
    namespace mb = musicbrainz::test;
    const std::string answer =
        mb::DiscAnswer(mb::ReleaseJson(mb::kRelease, "1998", mb::Medium(1, 3, "otherDiscId000000000000000-", 0)));
    auto server = std::make_unique<net::test::ScriptedHttpServer>(
        [=](const std::string& target, net::test::ServerConnection& c) {
          if (target.rfind("/ws/2/discid/", 0) == 0) return net::test::Answer(c, "200 OK", answer);
          if (target == "/release/" + std::string(mb::kRelease) + "/front-500") {
            beforeCover(c);
            return net::test::Answer(c, "307 Temporary Redirect", "", "Location: /images/front.png\r\n");
          }
          if (target == "/images/front.png") return net::test::Answer(c, "200 OK", image);
          net::test::Answer(c, "404 Not Found", "{}");
        });
    Configure(1, true, "", "Order=2\nServer=" + server->Url("") + "\nCoverArtServer=" + server->Url("") + "\n");
    return server;
  }

  // Disc A's album in the local store, as an earlier lookup would have left it.
  void PlantAlbum() {
    const cddb::CddbSettings settings = cddb::CddbSettings::Load(app_->paths());
    cd::CDInfo disc = cddb::test::MakeDisc({0, 75, 175}, 325);
    disc.artist = "王菲";
    disc.title = "唱游";
    disc.year = "1998";
    disc.genre = "Pop";
    disc.tracks[0].title = "红豆";
    disc.tracks[1].title = "约定";
    disc.tracks[2].title = "流年";
    ASSERT_TRUE(disc.SetCategory("rock"));
    disc.genre = "Pop";
    GenreTable genres(settings.GenreFile());
    ASSERT_TRUE(cddb::LocalStore(settings).StoreDisc(disc, genres).ok());
  }

  CMainDialog& Open() {
    MainDialogServices s = test::QuietServices();
    s.cdDrives.sgio = sgio_;
    s.pickFolder = [this](QWidget*, const QString&) { return QString::fromStdString(out_.string()); };
    dialog_ = std::make_unique<CMainDialog>(*app_, std::move(s));
    EXPECT_TRUE(WaitFor([this] { return dialog_->Tree()->DriveItem(kVirtualDrive) != nullptr; }));
    return *dialog_;
  }
  // Chooses a drive node as the user does and waits until its disc is listed.
  bool ChooseDrive(int drive, int rows) {
    dialog_->Tree()->setCurrentIndex(dialog_->Tree()->DriveItem(drive)->index());
    return WaitFor([&] { return dialog_->IsCdMode() && dialog_->Model().rowCount() == rows; });
  }
  void ChooseOutput(int format) {
    FindControl<QPushButton>(dialog_.get(), 1025)->click();  // "...": the folder of the test
    FindControl<QComboBox>(dialog_.get(), 1019)->setCurrentIndex(format);
  }
  QStringList Column(int column) const {
    QStringList texts;
    for (int i = 0; i < dialog_->Model().rowCount(); ++i)
      texts << dialog_->Model().Row(i).texts[static_cast<std::size_t>(column)];
    return texts;
  }
  bool CddbLabelShown() const { return !FindControl<QLabel>(dialog_.get(), 1095)->isHidden(); }
  // The text of the message box Start shows, answered at once.
  QString StartMessage() {
    QString shown;
    test::OnNextModal<QMessageBox>([&](QMessageBox* box) {
      shown = box->text();
      box->accept();
    });
    dialog_->Start();
    return shown;
  }
  // A ripped WAV file holds exactly the track's sectors of the image.
  void ExpectTrackRipped(const fs::path& file, const mkdisc::DiscLayout& layout, int track) {
    SCOPED_TRACE(file.string());
    const auto wav = test::ReadWav(file.string());
    int64_t first = 0;
    for (int i = 1; i < track; ++i) first += layout.trackSectors[static_cast<std::size_t>(i - 1)];
    const std::vector<uint8_t> expected =
        mkdisc::AudioSectors(layout, first, layout.trackSectors[static_cast<std::size_t>(track - 1)]);
    ASSERT_EQ(wav.items.size() * 2, expected.size());
    EXPECT_EQ(std::memcmp(wav.items.data(), expected.data(), expected.size()), 0);
  }
  std::vector<std::string> Ripped() const { return cddb::test::FilesBelow(out_); }
  // Rips the ticked tracks as WAV files into the test's folder; true once the rip has ended.
  bool RipTickedToWav() {
    ChooseOutput(kFormatWav);
    dialog_->Start();
    return WaitFor([&] { return dialog_->RipDialog() != nullptr; }) && WaitFor([&] { return RipEnded(); });
  }
  bool RipEnded() const { return !dialog_->CdSide().IsRipping(); }

  test::TempDir root_;
  fs::path out_ = root_.path() / "ripped";
  mkdisc::DiscLayout layoutA_, layoutB_;
  fs::path cueA_, cueB_;
  std::shared_ptr<cd::test::FakeSgIo> sgio_;
  std::thread::id guiThread_;
  std::atomic<int> commandsOnGuiThread_{0};
  std::atomic<int> commandsToB_{0};
  std::unique_ptr<CConverterApp> app_;
  std::unique_ptr<CMainDialog> dialog_;
};

TEST_F(CdModeTest, ADriveNodeListsTheDiscsTracksWithTheirAlbumTexts) {
  PlantAlbum();
  CMainDialog& dialog = Open();
  EXPECT_EQ(dialog.Tree()->DriveItem(kDriveA)->text(), "TESTSG  DRIVE A");
  EXPECT_EQ(dialog.Tree()->DriveItem(kVirtualDrive)->text(), "ONDREL  VIRTUAL CD-ROM");
  QSignalSpy modes(&dialog, &CMainDialog::CdModeChanged);

  // The virtual drive of the settings file, over the same image.
  ASSERT_TRUE(ChooseDrive(kVirtualDrive, 3));
  const QStringList first{"红豆", "cda", "0.17 MB", "00:00:01", "1411", "红豆", "王菲", "唱游", "", "N",
                          "2",    "44100", "16",  "1",       "1998", "Pop", "ONDREL  VIRTUAL CD-ROM/Track 1.cda"};
  QStringList row;
  for (const QString& text : dialog.Model().Row(0).texts) row << text;
  EXPECT_EQ(row, first);
  EXPECT_EQ(Column(0), (QStringList{"红豆", "约定", "流年"}));
  EXPECT_EQ(Column(2), (QStringList{"0.17 MB", "0.22 MB", "0.33 MB"}));
  EXPECT_EQ(Column(3), (QStringList{"00:00:01", "00:00:01", "00:00:02"}));
  EXPECT_EQ(Column(13), (QStringList{"1", "2", "3"}));
  EXPECT_EQ(FindControl<QLabel>(&dialog, 1094)->text(), "(3/3)");
  EXPECT_FALSE(CddbLabelShown());  // no automatic lookup

  // File commands make no sense on tracks; ticking does.
  dialog.List()->selectionModel()->select(dialog.Model().index(0, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const std::unique_ptr<QMenu> menu = dialog.Commands().BuildMenu();
  const auto enabled = [&](int id) { return menu->findChild<QAction*>(QString::number(id))->isEnabled(); };
  EXPECT_TRUE(enabled(CListCommands::kUncheck));
  EXPECT_TRUE(enabled(CListCommands::kRefresh));
  EXPECT_TRUE(enabled(CListCommands::kEditTags));  // over the album's texts
  for (int id : {CListCommands::kBatchEditTags, CListCommands::kRenameByTitle,
                 CListCommands::kDelete, CListCommands::kPaste, CListCommands::kCopy, CListCommands::kPlay})
    EXPECT_FALSE(enabled(id)) << id;

  // A folder returns to folder mode.
  dialog.OnFolderSelected(QString::fromStdString(root_.path().string()));
  EXPECT_FALSE(dialog.IsCdMode());
  ASSERT_EQ(modes.size(), 2);
  EXPECT_EQ(modes[0][0].toBool(), true);
  EXPECT_EQ(modes[1][0].toBool(), false);
}

TEST_F(CdModeTest, ADriveWithoutADiscListsNothingAndSaysSo) {
  const uint8_t eject[6] = {0x1B, 0, 0, 0, 0x02, 0};  // START STOP UNIT: the tray opens
  sgio_->drives[kDriveB]->Execute(eject, vdrive::DataDirection::kNone, {});
  CMainDialog& dialog = Open();
  dialog.Tree()->setCurrentIndex(dialog.Tree()->DriveItem(kDriveB)->index());
  ASSERT_TRUE(WaitFor([&] { return dialog.StatusText() == "光驱中没有光盘。"; }));
  EXPECT_FALSE(dialog.IsCdMode());
  EXPECT_EQ(dialog.Model().rowCount(), 0);
}

TEST_F(CdModeTest, AnUnusableImageIsNamedInTheStatusLine) {
  const fs::path sheet = root_.path() / "broken.cue";
  test::WriteTextFile(sheet, "FILE \"gone.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  test::WriteTextFile(app_->paths().configDir / "Brondel.ini", "[VirtualDrive]\nImage=" + sheet.string() + "\n");
  MainDialogServices s = test::QuietServices();
  s.cdDrives.sgio = sgio_;
  CMainDialog dialog(*app_, std::move(s));
  ASSERT_TRUE(WaitFor([&] { return dialog.StatusText().startsWith("虚拟光驱不可用: "); }))
      << dialog.StatusText().toStdString();
  EXPECT_TRUE(dialog.StatusText().contains(QString::fromStdString(sheet.string() + ":1: cannot open ")))
      << dialog.StatusText().toStdString();
  EXPECT_NE(dialog.Tree()->DriveItem(kDriveB), nullptr);  // the other drives are listed
}

TEST_F(CdModeTest, ARemoteAnswerRefillsTheRowsKeepingTicksAndOrder) {
  std::atomic<bool> answer{false};
  FakeCddbServer server;
  server.queryAnswer = Lines({"200 rock %ID% Band / Album"});
  server.entry = Lines({"DTITLE=Band / Album", "TTITLE0=Zulu", "TTITLE1=Mike", "TTITLE2=Alpha"});
  // The answer waits until the test has sorted and unticked.
  server.custom = [&](const cddb::test::CddbRequest& r, cddb::test::ServerConnection& c) {
    if (r.command.rfind("cddb query", 0) == 0)
      while (!answer && !c.StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return false;
  };
  Configure(server.port(), true);
  CMainDialog& dialog = Open();
  ASSERT_TRUE(ChooseDrive(kDriveA, 3));
  EXPECT_TRUE(CddbLabelShown());
  EXPECT_EQ(Column(0), (QStringList{"音频轨道 01", "音频轨道 02", "音频轨道 03"}));
  // Title, descending: tracks 3, 2, 1; track 2 unticked.
  emit dialog.List()->header()->sectionClicked(0);
  emit dialog.List()->header()->sectionClicked(0);
  EXPECT_EQ(Column(13), (QStringList{"3", "2", "1"}));
  dialog.Model().SetChecked(1, false);
  answer = true;

  ASSERT_TRUE(WaitFor([&] { return Column(6).contains("Band"); }));
  EXPECT_FALSE(CddbLabelShown());
  // Still by title, descending, over the new titles; track 2 still unticked.
  EXPECT_EQ(Column(0), (QStringList{"Zulu", "Mike", "Alpha"}));
  EXPECT_EQ(Column(13), (QStringList{"1", "2", "3"}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dialog.Model().Row(i).checked, dialog.Model().Row(i).trackNumber != 2) << i;
  EXPECT_EQ(FindControl<QLabel>(&dialog, 1094)->text(), "(2/3)");
}

TEST_F(CdModeTest, LeavingDuringASlowLookupReturnsAtOnceAndItsLateAnswerIsDropped) {
  FakeCddbServer server;
  server.queryAnswer = Lines({"200 rock %ID% Late / Answer"});
  server.entry = Lines({"DTITLE=Late / Answer", "TTITLE0=Late"});
  std::atomic<bool> queried{false}, answerNow{false};
  server.custom = [&](const cddb::test::CddbRequest& r, cddb::test::ServerConnection& c) {
    if (r.command.rfind("cddb query", 0) != 0) return false;
    queried = true;
    // The script answers once the window has left CD mode, whether anyone still listens or not.
    while (!answerNow && !c.StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return false;
  };
  Configure(server.port(), true);
  CMainDialog& dialog = Open();
  ASSERT_TRUE(ChooseDrive(kDriveA, 3));
  ASSERT_TRUE(WaitFor([&] { return queried.load(); }));
  const fs::path folder = root_.path() / "music";
  test::WriteToneWav(folder / "tone.wav");

  QElapsedTimer clock;
  clock.start();
  dialog.OnFolderSelected(QString::fromStdString(folder.string()));
  EXPECT_LT(clock.elapsed(), 100);
  EXPECT_FALSE(dialog.IsCdMode());
  EXPECT_FALSE(CddbLabelShown());
  EXPECT_FALSE(dialog.CdSide().IsLookingUp());
  // The abandoned lookup's thread ends within a socket slice, long before the answer.
  EXPECT_TRUE(WaitFor([&] { return !dialog.CdSide().HasLookupThreads(); }, 1000));
  ASSERT_TRUE(WaitFor([&] { return !dialog.IsLoading() && dialog.Model().rowCount() == 1; }));
  answerNow = true;
  ASSERT_TRUE(WaitFor([&] { return server.queryAnswered.load(); }));
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  ASSERT_EQ(dialog.Model().rowCount(), 1);
  EXPECT_EQ(dialog.Model().Row(0).texts[0], "tone.wav");
  EXPECT_FALSE(dialog.IsCdMode());
}

TEST_F(CdModeTest, SeveralMatchesAreChosenInADialogOnTheGuiThread) {
  FakeCddbServer server;
  server.queryAnswer = Lines({"210 Found exact matches", "rock 11111111 First / One", "jazz 22222222 Second / Two", "."});
  server.entry = Lines({"DTITLE=Second / Two", "TTITLE0=Chosen"});
  Configure(server.port(), true);
  CMainDialog& dialog = Open();
  ASSERT_TRUE(ChooseDrive(kDriveA, 3));
  ASSERT_TRUE(WaitFor([&] { return dialog.CdSide().OpenMatchDialog() != nullptr; }));
  CCdMatchDialog* choice = dialog.CdSide().OpenMatchDialog();
  EXPECT_EQ(choice->List()->count(), 2);
  choice->List()->setCurrentRow(1);
  choice->accept();
  ASSERT_TRUE(WaitFor([&] { return Column(0).contains("Chosen"); }));
  EXPECT_EQ(server.Requests().back().command, "cddb read jazz 22222222");
  EXPECT_EQ(Column(6), (QStringList{"Second", "Second", "Second"}));
}

// MusicBrainz first, which needs no e-mail address; then CDDB, which does.
TEST_F(CdModeTest, AFailedLookupShowsItsReasons) {
  FakeCddbServer server;
  net::test::ScriptedHttpServer musicBrainz(
      [](const std::string&, net::test::ServerConnection& c) { net::test::Answer(c, "404 Not Found", "{}"); });
  Configure(server.port(), true, "no-address", "Server=" + musicBrainz.Url("") + "\n");
  CMainDialog& dialog = Open();
  ASSERT_TRUE(ChooseDrive(kDriveA, 3));
  ASSERT_TRUE(WaitFor([&] { return dialog.StatusText().startsWith("读取 CDDB 失败: "); }));
  EXPECT_TRUE(dialog.StatusText().contains("MusicBrainz 不认识这张光盘")) << dialog.StatusText().toStdString();
  EXPECT_TRUE(dialog.StatusText().contains("无效的电子邮件地址")) << dialog.StatusText().toStdString();
  EXPECT_EQ(Column(0).size(), 3);  // the tracks stay
}

TEST_F(CdModeTest, SeveralReleasesAreChosenInADialogShowingWhatTellsThemApart) {
  namespace mb = musicbrainz::test;
  const std::string answer = mb::DiscAnswer(
      mb::ReleaseJson(mb::Id(1), "1990", mb::Medium(1, 3, "otherDiscId000000000000000-", 0), "Older") + "," +
      mb::ReleaseJson(mb::Id(2), "2005-02-01", mb::Medium(1, 3, "otherDiscId000000000000000-", 10), "Newer"));
  net::test::ScriptedHttpServer musicBrainz([&](const std::string& target, net::test::ServerConnection& c) {
    if (target.rfind("/ws/2/discid/", 0) == 0) return net::test::Answer(c, "200 OK", answer);
    net::test::Answer(c, "404 Not Found", "{}");
  });
  Configure(1, true, "", "Order=2\nServer=" + musicBrainz.Url("") + "\n");
  CMainDialog& dialog = Open();
  ASSERT_TRUE(ChooseDrive(kDriveA, 3));
  ASSERT_TRUE(WaitFor([&] { return dialog.CdSide().OpenReleaseDialog() != nullptr; }));
  CCdReleaseDialog* choice = dialog.CdSide().OpenReleaseDialog();
  const QTableWidget* table = choice->Table();
  ASSERT_EQ(table->rowCount(), 2);
  QStringList newest;
  for (int column = 0; column < table->columnCount(); ++column) newest << table->item(0, column)->text();
  EXPECT_EQ(newest, (QStringList{"Newer", "Ann feat. Bo", "2005-02-01", "GB", "Label", "CAT 1", "5012345678900", "CD",
                                 "1/1"}));
  choice->Table()->selectRow(1);
  choice->accept();
  ASSERT_TRUE(WaitFor([&] { return Column(0).contains("Track 2"); }));
  EXPECT_EQ(Column(6), (QStringList{"Solo", "Solo", "Solo"}));  // the tracks' own credit
  EXPECT_TRUE(dialog.StatusText().isEmpty()) << dialog.StatusText().toStdString();
}

// The chosen release's cover is fetched once, shown beside the tracks and
// embedded by the rip, with cover.png beside the first track.
TEST_F(CdModeTest, TheReleasesCoverIsShownBesideTheTracksAndTheRipCarriesIt) {
  const std::string png = Png(QSize(40, 30), QColor(200, 20, 20));
  std::atomic<int> coverRequests{0};
  const auto server = ServeReleaseWithCover(png, [&](net::test::ServerConnection&) { ++coverRequests; });
  CMainDialog& dialog = Open();
  const auto* cover = dialog.findChild<CCdCoverView*>("cdCover");
  ASSERT_NE(cover, nullptr);
  EXPECT_TRUE(cover->isHidden());
  ASSERT_TRUE(ChooseDrive(kDriveA, 3));
  ASSERT_TRUE(WaitFor([&] { return !cover->isHidden(); }));
  EXPECT_EQ(cover->Image().size(), QSize(40, 30));
  EXPECT_EQ(cover->Image().pixelColor(39, 29), QColor(200, 20, 20));
  EXPECT_FALSE(cover->geometry().intersects(dialog.List()->geometry()));

  ChooseOutput(kFormatFlac);
  dialog.Model().SetChecked(1, false);
  dialog.Start();
  ASSERT_TRUE(WaitFor([&] { return dialog.RipDialog() != nullptr; }));
  ASSERT_TRUE(WaitFor([&] { return RipEnded(); }));
  const fs::path album = out_ / "Solo" / "Album";  // the tracks' artist names the folder
  EXPECT_EQ(test::ReadTextFile(album / "cover.png"), png);
  for (const char* name : {"01-Track 1.flac", "03-Track 3.flac"})
    EXPECT_EQ(FlacAlbumAndCover(album / name), "Ann feat. Bo image/png " + Hex(png) + "\n") << name;
  EXPECT_EQ(coverRequests, 1);  // the rip took the window's

  // Another node: no cover.
  dialog.OnFolderSelected(QString::fromStdString(root_.path().string()));
  EXPECT_TRUE(cover->isHidden());
}

// Start pressed while the cover is on its way: the rip waits for it
// rather than going without or fetching it again.
TEST_F(CdModeTest, ARipStartedWhileTheCoverIsOnItsWayWaitsForIt) {
  const std::string png = Png(QSize(8, 8), QColor(0, 0, 255));
  std::atomic<bool> coverAsked{false}, answerCover{false};
  const auto server = ServeReleaseWithCover(png, [&](net::test::ServerConnection& c) {
    coverAsked = true;
    while (!answerCover && !c.StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  CMainDialog& dialog = Open();
  ASSERT_TRUE(ChooseDrive(kDriveA, 3));
  ASSERT_TRUE(WaitFor([&] { return coverAsked.load(); }));
  ChooseOutput(kFormatWav);
  dialog.Start();
  QTest::qWait(300);
  EXPECT_EQ(dialog.RipDialog(), nullptr);
  answerCover = true;
  ASSERT_TRUE(WaitFor([&] { return dialog.RipDialog() != nullptr; }));
  ASSERT_TRUE(WaitFor([&] { return RipEnded(); }));
  EXPECT_EQ(test::ReadTextFile(out_ / "Solo" / "Album" / "cover.png"), png);
}

TEST_F(CdModeTest, StartRefusesTheSourceFolderAndAnEmptyChoice) {
  CMainDialog& dialog = Open();
  ASSERT_TRUE(ChooseDrive(kDriveA, 3));
  ASSERT_EQ(FindControl<QComboBox>(&dialog, 1023)->currentText(), "源目录");
  EXPECT_EQ(StartMessage(), "输出目录不能与“来源目录”相同，请选择其他目录!");
  ChooseOutput(kFormatWav);
  dialog.Model().SetAllChecked(false);
  EXPECT_EQ(StartMessage(), "Brondel");
  QTest::qWait(100);
  EXPECT_EQ(dialog.RipDialog(), nullptr);
  EXPECT_FALSE(dialog.CdSide().IsRipping());
  EXPECT_TRUE(Ripped().empty());
}

TEST_F(CdModeTest, ThreeTickedTracksAreRippedWithTheTemplatesNames) {
  PlantAlbum();
  CMainDialog& dialog = Open();
  ASSERT_TRUE(ChooseDrive(kDriveA, 3));
  ChooseOutput(kFormatWav);
  dialog.Start();
  ASSERT_TRUE(WaitFor([&] { return dialog.RipDialog() != nullptr; }));
  EXPECT_FALSE(dialog.RipDialog()->isModal());
  ASSERT_TRUE(WaitFor([&] { return RipEnded(); }));
  // The default template "%1\%2\%7-%4"; the sheet and the rip log are named "%A - %2".
  EXPECT_EQ(Ripped(), (std::vector<std::string>{"王菲/唱游/01-红豆.wav", "王菲/唱游/02-约定.wav", "王菲/唱游/03-流年.wav",
                                                "王菲/唱游/王菲 - 唱游.cue", "王菲/唱游/王菲 - 唱游.log"}));
  ExpectTrackRipped(out_ / "王菲/唱游/01-红豆.wav", layoutA_, 1);
  ExpectTrackRipped(out_ / "王菲/唱游/03-流年.wav", layoutA_, 3);
  // The drive is read again once the rip is over; the rows stay.
  EXPECT_TRUE(dialog.IsCdMode());
  EXPECT_EQ(Column(0), (QStringList{"红豆", "约定", "流年"}));
  // The status log, in the user's own folder, is offered in the drive's menu.
  const fs::path log = dialog.LastStatusLog();
  EXPECT_EQ(log.parent_path(), app_->paths().tempDir / ("quaverly-" + std::to_string(::getuid())));
  EXPECT_NE(test::ReadTextFile(log).find("[003][C] : "), std::string::npos);
  const std::unique_ptr<QMenu> menu = dialog.BuildDriveMenu(kDriveA);
  EXPECT_TRUE(menu->findChild<QAction*>("openLog")->isEnabled());
}

TEST_F(CdModeTest, AChangedSettingsFileIsReadWithoutARestart) {
  CMainDialog& dialog = Open();
  EXPECT_FALSE(dialog.BuildDriveMenu(kVirtualDrive)->findChild<QAction*>("openLog")->isEnabled());
  ASSERT_TRUE(ChooseDrive(kVirtualDrive, 3));
  // Another disc image for the virtual drive.
  test::WriteTextFile(app_->paths().configDir / "Brondel.ini", "[AccurateRip]\nLookup=0\n[VirtualDrive]\nImage=" + cueB_.string() + "\n");
  ASSERT_TRUE(WaitFor([&] { return dialog.IsCdMode() && dialog.Model().rowCount() == 2; }));
  EXPECT_EQ(dialog.Tree()->DriveItem(kVirtualDrive)->text(), "ONDREL  VIRTUAL CD-ROM");

  // Eject from the drive's menu: the tray opens and the list says so.
  dialog.BuildDriveMenu(kVirtualDrive)->findChild<QAction*>("eject")->trigger();
  ASSERT_TRUE(WaitFor([&] { return dialog.StatusText() == "光驱中没有光盘。"; }));
  EXPECT_FALSE(dialog.IsCdMode());
}

// Offline the user names the disc in the list: the rip takes the names,
// and they are there again after a restart.
TEST_F(CdModeTest, TypedAlbumAndTitlesNameTheRipAndStayAfterARestart) {
  CMainDialog* dialog = &Open();
  ASSERT_TRUE(ChooseDrive(kDriveA, 3));
  MediaListModel& model = dialog->Model();
  EXPECT_TRUE(model.flags(model.index(1, 0)) & Qt::ItemIsEditable);
  EXPECT_FALSE(model.flags(model.index(1, 2)) & Qt::ItemIsEditable);  // the size is the disc's
  ASSERT_TRUE(model.setData(model.index(1, 0), QStringLiteral("第二首"), Qt::EditRole));
  ASSERT_TRUE(model.setData(model.index(0, 6), QStringLiteral("歌手"), Qt::EditRole));
  ASSERT_TRUE(model.setData(model.index(2, 7), QStringLiteral("专辑"), Qt::EditRole));
  const QStringList album{"专辑", "专辑", "专辑"};
  ASSERT_TRUE(WaitFor([&] { return Column(7) == album && Column(6) == QStringList{"歌手", "歌手", "歌手"}; }));
  EXPECT_EQ(Column(0), (QStringList{"音频轨道 01", "第二首", "音频轨道 03"}));

  ASSERT_TRUE(RipTickedToWav());
  EXPECT_EQ(Ripped(), (std::vector<std::string>{"歌手/专辑/01-音频轨道 01.wav", "歌手/专辑/02-第二首.wav",
                                                "歌手/专辑/03-音频轨道 03.wav", "歌手/专辑/歌手 - 专辑.cue",
                                                "歌手/专辑/歌手 - 专辑.log"}));

  dialog_.reset();
  dialog = &Open();
  ASSERT_TRUE(ChooseDrive(kDriveA, 3));
  EXPECT_EQ(Column(0), (QStringList{"音频轨道 01", "第二首", "音频轨道 03"}));
  EXPECT_EQ(Column(7), album);
}

// The tag editor on track rows edits the album and each selected track's
// title; what is typed there names the rip and is kept over a restart.
TEST_F(CdModeTest, TheTagEditorOnTrackRowsNamesTheAlbumAndTheSelectedTracks) {
  CMainDialog* dialog = &Open();
  ASSERT_TRUE(ChooseDrive(kDriveA, 3));
  QItemSelection rows;
  for (int row : {0, 2}) rows.select(dialog->Model().index(row, 0), dialog->Model().index(row, kPathColumn));
  dialog->List()->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const auto field = [](CTagEditorDialog* d, int id) { return FindControl<QLineEdit>(d, id); };
  test::OnModals<CTagEditorDialog> editors({
      [&](CTagEditorDialog* d) {
        EXPECT_EQ(d->windowTitle(), "CD 标签编辑器");
        EXPECT_EQ(FindControl<QLabel>(d, 1086)->text(), "Track 1.cda");
        EXPECT_EQ(field(d, 1087)->text(), "音频轨道 01");
        EXPECT_EQ(field(d, 1008)->text(), "1");
        EXPECT_TRUE(field(d, 1008)->isReadOnly());
        field(d, 1087)->setText("开场");
        field(d, 1206)->setText("乐队");
        field(d, 1107)->setText("现场");
        FindControl<QComboBox>(d, 1027)->setEditText("1999");
        auto* genre = FindControl<QComboBox>(d, 1026);
        genre->setCurrentIndex(genre->findText("Rock"));
        d->accept();
      },
      [&](CTagEditorDialog* d) {
        EXPECT_EQ(field(d, 1107)->text(), "现场");  // the album as the first editor left it
        field(d, 1087)->setText("终曲");
        d->accept();
      },
  });
  dialog->Commands().Run(CListCommands::kEditTags);
  ASSERT_EQ(editors.Done(), 2u);
  const QStringList titles{"开场", "音频轨道 02", "终曲"};
  EXPECT_EQ(Column(0), titles);
  EXPECT_EQ(Column(6), (QStringList{"乐队", "乐队", "乐队"}));
  EXPECT_EQ(Column(7), (QStringList{"现场", "现场", "现场"}));
  EXPECT_EQ(Column(14), (QStringList{"1999", "1999", "1999"}));
  EXPECT_EQ(Column(15), (QStringList{"Rock", "Rock", "Rock"}));

  ASSERT_TRUE(RipTickedToWav());
  EXPECT_EQ(Ripped(), (std::vector<std::string>{"乐队/现场/01-开场.wav", "乐队/现场/02-音频轨道 02.wav",
                                                "乐队/现场/03-终曲.wav", "乐队/现场/乐队 - 现场.cue",
                                                "乐队/现场/乐队 - 现场.log"}));

  dialog_.reset();
  dialog = &Open();
  ASSERT_TRUE(ChooseDrive(kDriveA, 3));
  EXPECT_EQ(Column(0), titles);
  EXPECT_EQ(Column(14), (QStringList{"1999", "1999", "1999"}));
}

// The disc's layout is read with the disc: a rip from the window has the
// pregaps and ISRC in its sheet and its log, as the command line's has.
TEST_F(CdModeTest, ARipFromTheWindowCarriesTheDiscsLayout) {
  const fs::path gapped = root_.path() / "gapped.cue";
  test::WriteGappedDisc(gapped, {{0, 100}, {32, 100, "GBAYE0601498"}}, "0724384260927");
  test::WriteTextFile(app_->paths().configDir / "Brondel.ini",
                      "[AccurateRip]\nLookup=0\n[VirtualDrive]\nImage=" + gapped.string() + "\n");
  CMainDialog& dialog = Open();
  ASSERT_TRUE(ChooseDrive(kVirtualDrive, 2));
  ChooseOutput(kFormatWav);
  dialog.Start();
  ASSERT_TRUE(WaitFor([&] { return dialog.RipDialog() != nullptr; }));
  ASSERT_TRUE(WaitFor([&] { return RipEnded(); }));
  const fs::path folder = out_ / "无艺术家" / "无标题";
  const std::string sheet = test::ReadTextFile(folder / "无艺术家 - 无标题.cue");
  for (const char* line : {"CATALOG 0724384260927\n", "    ISRC GBAYE0601498\n", "    INDEX 00 00:01:25\n"})
    EXPECT_NE(sheet.find(line), std::string::npos) << line << sheet;
  const std::string log = test::ReadTextFile(folder / "无艺术家 - 无标题.log");
  EXPECT_NE(log.find("      2      32  GBAYE0601498  no\n"), std::string::npos) << log;
}

// Audio before track 1 is listed as track 0 and ripped as the command
// line rips it; digital silence there gets no row.
TEST_F(CdModeTest, AHiddenTrackWithAudioIsARowOfItsOwnAndRipsAsTrackZero) {
  const fs::path hidden = root_.path() / "hidden.cue";
  const std::vector<test::GappedTrack> tracks = {{450, 100}, {10, 100}};
  test::WriteGappedDisc(hidden, tracks);
  test::WriteGappedDisc(root_.path() / "silent.cue", {{450, 100, "", false, true}, {10, 100}});
  test::WriteTextFile(app_->paths().configDir / "Brondel.ini",
                      "[AccurateRip]\nLookup=0\n[VirtualDrive]\nImage=" + (root_.path() / "silent.cue").string() + "\n");
  CMainDialog* dialog = &Open();
  ASSERT_TRUE(ChooseDrive(kVirtualDrive, 2));
  EXPECT_EQ(Column(0), (QStringList{"音频轨道 01", "音频轨道 02"}));

  dialog_.reset();
  test::WriteTextFile(app_->paths().configDir / "Brondel.ini",
                      "[AccurateRip]\nLookup=0\n[VirtualDrive]\nImage=" + hidden.string() + "\n");
  dialog = &Open();
  ASSERT_TRUE(ChooseDrive(kVirtualDrive, 3));
  EXPECT_EQ(Column(0), (QStringList{"音频轨道 00", "音频轨道 01", "音频轨道 02"}));
  EXPECT_EQ(Column(3)[0], "00:00:06");
  EXPECT_TRUE(dialog->Model().Row(0).checked);
  dialog->Model().SetChecked(1, false);  // track 1
  ChooseOutput(kFormatWav);
  dialog->Start();
  ASSERT_TRUE(WaitFor([&] { return dialog->RipDialog() != nullptr; }));
  ASSERT_TRUE(WaitFor([&] { return RipEnded(); }));
  const fs::path folder = out_ / "无艺术家" / "无标题";
  EXPECT_EQ(Ripped(), (std::vector<std::string>{"无艺术家/无标题/00-音频轨道 00.wav", "无艺术家/无标题/02-音频轨道 02.wav",
                                                "无艺术家/无标题/无艺术家 - 无标题.cue", "无艺术家/无标题/无艺术家 - 无标题.log"}));
  const auto wav = test::ReadWav((folder / "00-音频轨道 00.wav").string());
  const std::vector<uint8_t> audio = test::GappedDiscAudio(tracks);
  ASSERT_EQ(wav.items.size() * 2, 450u * 2352);
  EXPECT_EQ(std::memcmp(wav.items.data(), audio.data(), 450 * 2352), 0);
  const std::string sheet = test::ReadTextFile(folder / "无艺术家 - 无标题.cue");
  EXPECT_NE(sheet.find("FILE \"00-音频轨道 00.wav\" WAVE\n"), std::string::npos) << sheet;
  const std::string log = test::ReadTextFile(folder / "无艺术家 - 无标题.log");
  EXPECT_NE(log.find("Hidden track: sectors 0-449, before track 1\n"), std::string::npos) << log;
  // The drive the window ripped from, as the command line's logs name it.
  EXPECT_NE(log.find("Drive: ONDREL  VIRTUAL CD-ROM\nRead offset: +0 samples (nReadOffset of the drive's settings)\n"),
            std::string::npos)
      << log;
}

TEST_F(CdModeTest, TicksAfterSortingByTitleRipExactlyTheTickedTracks) {
  PlantAlbum();
  CMainDialog& dialog = Open();
  ASSERT_TRUE(ChooseDrive(kDriveA, 3));
  ChooseOutput(kFormatWav);
  emit dialog.List()->header()->sectionClicked(13);
  emit dialog.List()->header()->sectionClicked(13);  // track number, descending: 3, 2, 1
  ASSERT_EQ(Column(0), (QStringList{"流年", "约定", "红豆"}));
  dialog.Model().SetChecked(0, false);  // track 3
  dialog.Start();
  ASSERT_TRUE(WaitFor([&] { return dialog.RipDialog() != nullptr; }));
  ASSERT_TRUE(WaitFor([&] { return RipEnded(); }));
  EXPECT_EQ(Ripped(), (std::vector<std::string>{"王菲/唱游/01-红豆.wav", "王菲/唱游/02-约定.wav", "王菲/唱游/王菲 - 唱游.cue",
                                                "王菲/唱游/王菲 - 唱游.log"}));
  ExpectTrackRipped(out_ / "王菲/唱游/02-约定.wav", layoutA_, 2);
}

TEST_F(CdModeTest, DuringARipTheWindowLeavesTheDrivesAloneAndRefusesASecondStart) {
  sgio_->drives[kDriveA] = Drive(cueA_, "DRIVE A", 5000);  // 5 ms a sector: the rip takes a few seconds
  CMainDialog& dialog = Open();
  ASSERT_TRUE(ChooseDrive(kDriveA, 3));
  ChooseOutput(kFormatWav);
  dialog.Start();
  ASSERT_TRUE(WaitFor([&] { return dialog.RipDialog() != nullptr && dialog.RipDialog()->state().percent > 0; }));
  EXPECT_TRUE(dialog.Tree()->DriveItem(kDriveA)->text().endsWith("(正在抓取...)"));

  // A second Start is refused before it changes a setting.
  FindControl<QComboBox>(&dialog, 1019)->setCurrentIndex(kFormatMp3);
  EXPECT_EQ(StartMessage(), "正在抓取音轨。一次只能进行一个抓取，请等当前的抓取结束后再开始。");
  EXPECT_EQ(app_->settings().outputFormat, kFormatWav);

  // Other nodes meanwhile: no command reaches another drive.
  const int commandsToB = commandsToB_;
  dialog.Tree()->setCurrentIndex(dialog.Tree()->DriveItem(kDriveB)->index());
  EXPECT_EQ(dialog.StatusText(), "正在抓取音轨，抓取结束后才能读取光驱。");
  dialog.Tree()->setCurrentIndex(dialog.Tree()->HomeItem()->index());
  dialog.Tree()->setCurrentIndex(dialog.Tree()->DriveItem(kDriveB)->index());
  EXPECT_FALSE(RipEnded());
  EXPECT_EQ(commandsToB_, commandsToB);
  EXPECT_EQ(dialog.Model().rowCount(), 0);

  // Eject is refused with a word; a changed settings file waits for the end.
  QString refused;
  test::OnNextModal<QMessageBox>([&](QMessageBox* box) {
    refused = box->text();
    box->accept();
  });
  dialog.BuildDriveMenu(kDriveA)->findChild<QAction*>("eject")->trigger();
  EXPECT_EQ(refused, "正在抓取音轨，抓取结束后才能弹出光盘。");
  test::WriteTextFile(app_->paths().configDir / "Brondel.ini", "[AccurateRip]\nLookup=0\n[VirtualDrive]\nImage=" + cueB_.string() + "\n");
  ASSERT_TRUE(WaitFor([&] { return dialog.CdSide().RestartPending() || RipEnded(); }));
  EXPECT_FALSE(RipEnded());

  ASSERT_TRUE(WaitFor([&] { return RipEnded(); }));
  EXPECT_EQ(dialog.Tree()->DriveItem(kDriveA)->text(), "TESTSG  DRIVE A");
  for (const char* name : {"01-音频轨道 01.wav", "02-音频轨道 02.wav", "03-音频轨道 03.wav"})
    ExpectTrackRipped(out_ / "无艺术家/无标题" / name, layoutA_, name[1] - '0');
  // Then the chosen drive is read, with the layer started again from the new settings.
  EXPECT_TRUE(WaitFor([&] { return dialog.IsCdMode() && dialog.Model().rowCount() == 2; }));
  EXPECT_FALSE(dialog.CdSide().RestartPending());
}

}  // namespace
}  // namespace quaverly::ui
