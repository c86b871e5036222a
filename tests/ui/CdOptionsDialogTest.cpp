/*
 * Drives the CD options dialog through its widgets and checks what it saves. The fixture writes a
 * settings text into a temporary program folder; tests then open a dialog on it, set controls by
 * object name and press the accept button. What they compare is the user's file in the
 * configuration folder, which does not exist at the start. A callback that notes the path replaces
 * the reload of the CD layer, except in the test that works with a real disc image.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <cerrno>
#include <set>
#include <sstream>

#include "GuiTestSupport.h"
#include "cd/AspiCD.h"
#include "cd/CdLayer.h"
#include "cd/PassThrough.h"
#include "cddb/CddbSettings.h"
#include "cddb/ProxyPassword.h"
#include "common/PrivateProfile.h"
#include "mkdisc/DiscWriter.h"
#include "ui/CdOptionsDialog.h"
#include "ui/ControlIds.h"
#include "ui/MainDialog.h"

namespace quaverly::ui {
namespace {

namespace fs = std::filesystem;
using test::ReadTextFile;
using test::WriteTextFile;

const std::string kDrive = "ONDREL  VIRTUAL CD-ROM  ";  // the virtual drive's model
// Spaces become underscores one for one, the two trailing ones included, so the drive name must
// not be trimmed before the section is looked up.
const std::string kDriveSection = "ONDREL__VIRTUAL_CD-ROM__";
const char* const kPassword = "geheim 42";

// The comment line, the spaces around one equals sign and the single CRLF let the comparisons
// notice a save that reformats lines it did not change. Server 0 is editable and does not speak
// HTTP, server 1 is the reverse, so switching between them changes which controls are usable.
const std::string kShipped =
    "; Brondel settings as shipped\n"
    "[CD-ROM]\nnActive=0\n"
    "[CDROM_DEFAULTS]\nnNumReadSectors=20\nnParanoiaMode=3\n"
    "[ONDREL__VIRTUAL_CD-ROM__]\nnSpeed = 8\r\n"
    "[VirtualDrive]\nImage=/nonexistent/disc.cue\n"
    "[General]\nFileFormatString=%1\\%2\\%7-%4\nCDDDEmailAddress=\nThreadPriority=0\n"
    "[CDDB Servers]\nNumSites=2\nActiveSite=0\n"
    "Address0=cddb.example.org\nLocation0=Example\nPath0=-\nPort0=8880\nProtocol0=0\nEditable0=1\n"
    "Address1=gnudb.gnudb.org\nLocation1=gnudb\nPath1=/~cddb/cddb.cgi\nPort1=80\nProtocol1=1\nEditable1=0\n"
    "[Debug]\nDebugCDRip=0\n";

// A control's value as the tests set and compare it.
std::string Shown(const QWidget* w) {
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text().toStdString();
  if (auto* b = qobject_cast<const QCheckBox*>(w)) return b->isChecked() ? "1" : "0";
  if (auto* s = qobject_cast<const QSpinBox*>(w)) return std::to_string(s->value());
  if (auto* c = qobject_cast<const QComboBox*>(w)) return std::to_string(c->currentIndex());
  ADD_FAILURE() << "no value control";
  return {};
}

// The setters emit their widgets' change signals when the value differs, and dependent controls
// follow from that. Combo boxes are set by index, not by text.
void Set(QWidget* w, const std::string& value) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->setText(QString::fromStdString(value));
  if (auto* b = qobject_cast<QCheckBox*>(w)) return b->setChecked(value == "1");
  if (auto* s = qobject_cast<QSpinBox*>(w)) return s->setValue(std::stoi(value));
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->setCurrentIndex(std::stoi(value));
  ADD_FAILURE() << "no value control";
}

// A wrong name is recorded as a failure and returns null. Shown and Set cope with that, since
// qobject_cast passes null through; callers that use the pointer directly need a name that exists.
QWidget* Control(const QWidget* dialog, const char* name) {
  auto* w = dialog->findChild<QWidget*>(QString::fromUtf8(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// No kernel drives: only the virtual drive of the settings file.
class NoDevices : public cd::SgIoSystem {
 public:
  std::vector<std::string> DevicePaths() override { return {}; }
  int Open(const std::string&, int) override { return -ENODEV; }
  void Close(int) override {}
  int SgIo(int, sg_io_hdr_t&) override { return -ENODEV; }
  int GetAddress(int, cd::ScsiAddress&) override { return -ENODEV; }
};

class CdOptionsDialogTest : public ::testing::Test {
 protected:
  CdOptionsDialogTest() {
    fs::create_directories(paths_.programDir);
    WriteTextFile(paths_.programDir / "Brondel.ini", kShipped);
  }
  // Runs after a failed ASSERT too, so an initialised CD layer is not carried into the next test.
  ~CdOptionsDialogTest() override { cd::CR_DeInit(); }

  CdOptionsContext Context(const std::string& drive = kDrive) {
    CdOptionsContext c;
    c.paths = paths_;
    c.driveName = drive;
    c.reloadCdLayer = [this](const fs::path& ini) { reloaded_.push_back(ini); };
    return c;
  }
  // click() runs the connected slots before it returns, so the dialog's result and the saved file
  // can be checked straight after.
  static void Ok(CCdOptionsDialog& dialog) { FindControl<QPushButton>(&dialog, 1)->click(); }
  PrivateProfile Saved() const { return PrivateProfile::Load(user_); }

  // The declaration order matters: paths_ is built from dir_, and user_ from paths_. The
  // constructor body then relies on paths_.
  test::TempDir dir_;
  AppPaths paths_ = AppPaths::UnderRoot(dir_.path(), dir_.path() / "program");
  fs::path user_ = paths_.configDir / "Brondel.ini";
  std::vector<fs::path> reloaded_;
};

TEST_F(CdOptionsDialogTest, EveryShownKeyRoundTripsAndTheRestOfTheFileStays) {
  // Each row gives a control, its new value, and the section and key that must hold it afterwards.
  // Protocol has to come before ActiveSite: it edits the active server, which is server 0 at
  // first, and once server 1 is active the control shows that server's fixed protocol.
  const struct {
    const char* control;
    std::string value;
    std::string section, key;
  } edits[] = {
      {"Protocol", "1", cddb::kServersSection, "Protocol0"},  // the editable server, active at opening
      {"ActiveSite", "1", cddb::kServersSection, "ActiveSite"},
      {"nRippingMode", "1", kDriveSection, "nRippingMode"},
      {"nParanoiaMode", "2", kDriveSection, "nParanoiaMode"},
      {"nOffsetStart", "-3", kDriveSection, "nOffsetStart"},
      {"nOffsetEnd", "5", kDriveSection, "nOffsetEnd"},
      {"nReadOffset", "-472", kDriveSection, "nReadOffset"},
      {"FileFormatString", "%A\\%2\\%3 %4", "General", "FileFormatString"},
      {"bNormTrackalization", "1", "General", "bNormTrackalization"},
      {"EjectWhenFinished", "1", "General", "EjectWhenFinished"},
      {"M3UPlayList", "1", "General", "M3UPlayList"},
      {"PLSPlayList", "1", "General", "PLSPlayList"},
      {"OverwriteExisting", "1", "General", "OverwriteExisting"},
      {"ReplayGain", "1", "General", "ReplayGain"},
      {"WriteCueSheet", "0", "General", "WriteCueSheet"},
      {"TestAndCopy", "1", "General", "TestAndCopy"},
      {"CDDDEmailAddress", "mia@example.org", "General", "CDDDEmailAddress"},
      {"CDBBTimeOut", "45", "General", "CDBBTimeOut"},
      {"CDBBAutoConnect", "1", "General", "CDBBAutoConnect"},
      {"CDDBUseLocal", "0", "General", "CDDBUseLocal"},
      {"CDBBUseProxy", "1", "General", "CDBBUseProxy"},
      {"CDDDProxyAddress", "proxy.example.org", "General", "CDDDProxyAddress"},
      {"CDBBProxyPort", "3128", "General", "CDBBProxyPort"},
      {"CDBBUseAuthentication", "1", "General", "CDBBUseAuthentication"},
      {"UserName", "mia", "ProxyAuthentication", "UserName"},
      {"Order", "2", "MusicBrainz", "Order"},
      {"CoverArt", "0", "MusicBrainz", "CoverArt"},
  };
  {
    CCdOptionsDialog dialog(Context());
    for (const auto& e : edits) {
      // Setting a value that is already shown would prove nothing about saving.
      ASSERT_NE(Shown(Control(&dialog, e.control)), e.value) << e.control << " must change";
      Set(Control(&dialog, e.control), e.value);
    }
    Set(Control(&dialog, "Password"), kPassword);
    Ok(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(reloaded_, std::vector<fs::path>{user_});

  const PrivateProfile saved = Saved();
  // Besides the edited keys, the comparison below skips the path and port that follow the
  // protocol, the password's keys, and the headers of two sections the shipped text lacks.
  std::set<std::string> changedKeys{"Path0",         "Port0",         "PasswordLength",
                                    "Password000",   "[MusicBrainz]", "[ProxyAuthentication]"};
  for (const auto& e : edits) {
    EXPECT_EQ(saved.Get(e.section, e.key), e.value) << e.key;
    changedKeys.insert(e.key);
  }
  // The server that became HTTP takes HTTP's path and port.
  EXPECT_EQ(saved.Get(cddb::kServersSection, "Path0"), cddb::kDefaultHttpPath);
  EXPECT_EQ(saved.Get(cddb::kServersSection, "Port0"), "80");

  // The password is sealed, and opens again.
  const std::string text = ReadTextFile(user_);
  EXPECT_EQ(text.find("geheim"), std::string::npos) << text;
  EXPECT_EQ(cddb::CddbSettings::Load(paths_).proxyPassword, kPassword);

  // Every other line of the shipped file is there, byte for byte and in order.
  const auto unchanged = [&](const std::string& content) {
    std::vector<std::string> kept;
    // A line without an equals sign gives npos, and substr then returns it whole, which is how
    // section headers match. Keys match by name in whatever section, so nParanoiaMode=3 among the
    // defaults is left out on both sides too. The prefix test drops the password's numbered lines
    // however many there are.
    for (const std::string& line : Lines(content))
      if (!changedKeys.count(line.substr(0, line.find('='))) && line.rfind("Password0", 0) != 0) kept.push_back(line);
    return kept;
  };
  EXPECT_EQ(unchanged(text), unchanged(kShipped));

  // Opened again, the dialog shows what was saved, but not the password.
  CCdOptionsDialog again(Context());
  // Protocol now shows server 1 instead of the edited server 0, and still matches because that
  // server has protocol 1 as well.
  for (const auto& e : edits) EXPECT_EQ(Shown(Control(&again, e.control)), e.value) << e.control;
  EXPECT_EQ(Shown(Control(&again, "Password")), "");
  EXPECT_FALSE(static_cast<QLineEdit*>(Control(&again, "Password"))->placeholderText().isEmpty());
}

TEST_F(CdOptionsDialogTest, FirstSaveCopiesTheProgramFoldersFileAndChangesOnlyTheEditedKey) {
  {
    // Nothing changed: nothing is written, not even the copy.
    CCdOptionsDialog dialog(Context());
    Ok(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_FALSE(fs::exists(user_));
  EXPECT_TRUE(reloaded_.empty());

  CCdOptionsDialog dialog(Context());
  Set(Control(&dialog, "CDDDEmailAddress"), "mia@example.org");
  Ok(dialog);
  std::string expected = kShipped;
  const std::string empty = "CDDDEmailAddress=\n";
  // Only this line of the shipped text may differ, so the whole-file comparison also covers the
  // comment, the spacing and the CRLF.
  expected.replace(expected.find(empty), empty.size(), "CDDDEmailAddress=mia@example.org\n");
  EXPECT_EQ(ReadTextFile(user_), expected);
  EXPECT_EQ(ReadTextFile(paths_.programDir / "Brondel.ini"), kShipped);
}

TEST_F(CdOptionsDialogTest, StoredPasswordStaysUntilReplacedOrCleared) {
  ASSERT_TRUE(cddb::SaveProxyCredentials(paths_, "mia", kPassword));
  // Loaded after the credentials were written, so that saving this copy keeps them in the file.
  PrivateProfile ini = Saved();
  ini.Set("General", "CDBBUseProxy", "1");
  ini.Set("General", "CDBBUseAuthentication", "1");
  ASSERT_TRUE(ini.Save());
  // A new dialog per call starts from what the previous call saved, so the three checks build on
  // one another: keep, replace, clear.
  const auto save = [&](const char* control, const std::string& value) {
    CCdOptionsDialog dialog(Context());
    Set(Control(&dialog, "ActiveSite"), "1");  // an HTTP server: the proxy applies
    Set(Control(&dialog, control), value);
    Ok(dialog);
    return cddb::CddbSettings::Load(paths_).proxyPassword;
  };
  EXPECT_EQ(save("CDBBTimeOut", "30"), kPassword);  // empty field: unchanged
  EXPECT_EQ(save("Password", "neu"), "neu");
  EXPECT_EQ(save("ClearPassword", "1"), "");
  EXPECT_EQ(Saved().Get("ProxyAuthentication", "Password000"), std::nullopt);
}

TEST_F(CdOptionsDialogTest, ControlsAreGreyedWhenTheirSettingIsNotUsed) {
  CCdOptionsDialog dialog(Context());
  const auto enabled = [&](const char* name) { return Control(&dialog, name)->isEnabled(); };
  // Jitter mode has no correction level.
  EXPECT_FALSE(enabled("nParanoiaMode"));
  Set(Control(&dialog, "nRippingMode"), "1");
  EXPECT_TRUE(enabled("nParanoiaMode"));
  // The active server speaks the CDDB protocol: no proxy; the built-in one
  // cannot change protocol.
  EXPECT_TRUE(enabled("Protocol"));
  EXPECT_FALSE(enabled("CDBBUseProxy"));
  Set(Control(&dialog, "ActiveSite"), "1");
  EXPECT_FALSE(enabled("Protocol"));
  EXPECT_EQ(Shown(Control(&dialog, "Protocol")), "1");
  EXPECT_TRUE(enabled("CDBBUseProxy"));
  // The proxy controls open in steps: an HTTP server frees the proxy switch, the switch frees the
  // address, and authentication on top of it frees the password.
  EXPECT_FALSE(enabled("CDDDProxyAddress"));
  Set(Control(&dialog, "CDBBUseProxy"), "1");
  EXPECT_TRUE(enabled("CDDDProxyAddress"));
  EXPECT_FALSE(enabled("Password"));
  Set(Control(&dialog, "CDBBUseAuthentication"), "1");
  EXPECT_TRUE(enabled("Password"));
  EXPECT_FALSE(enabled("ClearPassword"));  // nothing stored

  // Without a drive its own keys cannot be set.
  CCdOptionsDialog noDrive(Context(""));
  for (const char* name : {"nRippingMode", "nParanoiaMode", "nOffsetStart", "nOffsetEnd", "nReadOffset"})
    EXPECT_FALSE(Control(&noDrive, name)->isEnabled()) << name;
}

TEST_F(CdOptionsDialogTest, ShowsTheKeptDriveTablesSuggestion) {
  const auto label = [&] {
    CCdOptionsDialog dialog(Context());
    return dialog.findChild<QLabel*>(QStringLiteral("suggestedOffset"))->text();
  };
  EXPECT_EQ(label(), QString());
  // One record: offset +667, "VENDOR - MODEL", a zero, the submission count, 33 unused bytes.
  std::string record = std::string("\x9b\x02", 2) + "ONDREL - VIRTUAL CD-ROM";
  // Zeros fill the name field up to byte 35: 2 offset bytes and 23 characters make 25, so ten are
  // added. The count and the unused bytes bring the record to 69.
  record.resize(35, '\0');
  record += std::string("\x05", 1) + std::string(33, '\0');
  fs::create_directories(paths_.cacheDir);
  WriteTextFile(paths_.cacheDir / "DriveOffsets.bin", record);
  EXPECT_EQ(label(), QStringLiteral("建议: +667"));
}

TEST_F(CdOptionsDialogTest, NameExampleFollowsTheTemplateAsItIsTyped) {
  CdOptionsContext context = Context();
  rip::NameValues first;
  first.artist = "AC/DC";
  first.album = "Live";
  first.title = "What?.";
  first.trackNumber = 3;
  first.trackCount = 12;
  context.firstTrack = first;
  context.outputFolder = "/music";
  context.extension = "ogg";
  CCdOptionsDialog dialog(context);
  // With the template %1\%2\%7-%4, backslashes become folder separators, the slash in AC/DC and
  // the question mark become underscores, the title's final dot is dropped, and %7 gives track 3
  // as 03. In the next template %3 gives it without padding.
  EXPECT_EQ(dialog.NameExample(), "/music/AC_DC/Live/03-What_.ogg");
  Set(Control(&dialog, "FileFormatString"), "%2 - %3");
  EXPECT_EQ(dialog.NameExample(), "/music/Live - 3.ogg");

  // Without a disc a sample track stands in.
  CCdOptionsDialog sample(Context());
  EXPECT_EQ(sample.NameExample(), "歌手/专辑/01-第一首歌.mp3");
}

TEST_F(CdOptionsDialogTest, AnEmptyTemplateOrALineBreakInAValueWritesNothingUnsafe) {
  {
    CCdOptionsDialog dialog(Context());
    Set(Control(&dialog, "FileFormatString"), "  ");
    // Must be set up before Ok, because the message box blocks inside the click until something
    // closes it.
    test::OnNextModal<QMessageBox>([](QMessageBox* box) { box->accept(); });
    Ok(dialog);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(fs::exists(user_));
  }
  CCdOptionsDialog dialog(Context());
  // A settings value ends at its line break, so this text written as it stands would open another
  // [Debug] section with DebugCDRip=1. The breaks are dropped and the rest stays joined in one
  // value.
  Set(Control(&dialog, "CDDDEmailAddress"), "mia@example.org\n[Debug]\nDebugCDRip=1");
  Ok(dialog);
  EXPECT_EQ(Saved().Get("General", "CDDDEmailAddress"), "mia@example.org[Debug]DebugCDRip=1");
  EXPECT_EQ(Saved().Get("Debug", "DebugCDRip"), "0");
}

TEST_F(CdOptionsDialogTest, DriveKeysGoToTheDrivesSectionAndTheCdLayerTakesThemAtOnce) {
  const fs::path cue = paths_.programDir / "disc.cue";
  mkdisc::DiscLayout layout;
  layout.trackSectors = {300};
  ASSERT_EQ(mkdisc::WriteDisc(cue, layout), "");
  std::string shipped = kShipped;
  // 21 is the length of the replaced path. The new name is relative and the image lies in the
  // program folder, while the user's copy is saved in another one; the CR_Init at the end depends
  // on the image still being found from there.
  shipped.replace(shipped.find("/nonexistent/disc.cue"), 21, "disc.cue");
  WriteTextFile(paths_.programDir / "Brondel.ini", shipped);
  cd::CdLayer layer;  // what the application owns
  ASSERT_EQ(cd::CR_Init(paths_.BrondelIni(), {std::make_shared<NoDevices>()}), 0);
  ASSERT_EQ(cd::CR_GetDriveName(cd::CR_GetActiveDrive()), kDrive);

  CdOptionsContext context = Context(cd::CR_GetDriveName(cd::CR_GetActiveDrive()));
  context.reloadCdLayer = nullptr;  // the real reload
  CCdOptionsDialog dialog(context);
  EXPECT_EQ(Shown(Control(&dialog, "nParanoiaMode")), "3");  // from the defaults section
  Set(Control(&dialog, "nRippingMode"), "1");
  Set(Control(&dialog, "nParanoiaMode"), "0");
  Set(Control(&dialog, "nOffsetStart"), "2");
  Ok(dialog);

  const PrivateProfile saved = Saved();
  const auto section = saved.Section(kDriveSection);
  // The shipped key keeps its place and the edited ones follow. nOffsetEnd and nReadOffset were
  // not changed and so are not written.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"nSpeed", "8"}, {"nRippingMode", "1"}, {"nParanoiaMode", "0"}, {"nOffsetStart", "2"}};
  EXPECT_EQ(section, expected);
  EXPECT_EQ(saved.Get("CDROM_DEFAULTS", "nParanoiaMode"), "3");
  EXPECT_EQ(saved.Get("General", "nRippingMode"), std::nullopt);

  // CR_Init has not run since the save, so these values reached the layer through the dialog's own
  // reload. The speed comes from the drive's section, the 20 sectors from the defaults section.
  const cd::DriveParams& drive = cd::CR_Instance()->Active();
  EXPECT_EQ(cd::CR_Instance()->iniFile(), user_);
  EXPECT_EQ(drive.nRippingMode, 1);
  EXPECT_EQ(drive.nParanoiaMode, 0);
  EXPECT_EQ(drive.nOffsetStart, 2);
  EXPECT_EQ(drive.nSpeed, 8);
  EXPECT_EQ(drive.nNumReadSectors, 20);
  // The copy still finds the virtual drive's image at the next start.
  cd::CR_DeInit();
  EXPECT_EQ(cd::CR_Init(paths_.BrondelIni(), {std::make_shared<NoDevices>()}), 0);
}

TEST(CdOptionsButton, FollowsCdMode) {
  test::TempDir root;
  auto app = test::MakeApp(root);
  CMainDialog window(*app);
  auto* button = window.findChild<QPushButton*>(QStringLiteral("cdOptions"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("CD 选项"));
  EXPECT_FALSE(button->isEnabled());
  // Emitting the signal by hand lets the test do without a disc or a drive.
  emit window.CdModeChanged(true);
  EXPECT_TRUE(button->isEnabled());
  emit window.CdModeChanged(false);
  EXPECT_FALSE(button->isEnabled());
}

}  // namespace
}  // namespace quaverly::ui
