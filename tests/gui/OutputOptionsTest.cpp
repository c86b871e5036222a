/*
 * Drives the output controls of the main window and the MP3 and Ogg encoder dialogs through their
 * control ids. Results are checked in up to three places: the widgets, the settings held by the
 * app, and the settings read back from the configuration file. Each test that needs an app builds
 * it in its own temporary folder, and stored values are put in place before the dialog that reads
 * them is constructed. For a modal dialog the handler is registered first, and then the button
 * that opens the dialog is clicked.
 */
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "GuiTestSupport.h"
#include "ui/ControlIds.h"
#include "ui/EncoderDialogs.h"
#include "ui/MainDialog.h"

namespace quaverly::ui {
namespace {
namespace fs = std::filesystem;

// Stands in for the folder picker: it records the start folder it was given and answers with
// `picked`, where an empty string means cancelled. The lambda keeps the raw pointer, so the string
// behind `pickerStart` must outlive the dialog.
MainDialogServices Quiet(QString* pickerStart = nullptr, QString picked = {}) {
  MainDialogServices s;
  s.completion.playSound = [] {};
  s.completion.shutDown = [](QWidget*) {};
  s.files.open = [](const std::string&) { return true; };
  s.pickFolder = [pickerStart, picked](QWidget*, const QString& start) {
    if (pickerStart) *pickerStart = start;
    return picked;
  };
  return s;
}

// Reads from disk, so comparing it with the app's settings shows that a change was saved at once
// and not only held in memory.
EncoderSettings Stored(const CConverterApp& app) { return LoadEncoderSettings(app.paths().ConfigIniForWriting()); }

TEST(OutputOptions, FormatEnablesBitRateAndMore) {
  const struct {
    int format;
    bool bitrate, more;
  } cases[] = {{kFormatWav, false, false}, {kFormatWma, true, false}, {kFormatMp3, true, true}, {kFormatOgg, true, true}};
  test::TempDir root;
  auto app = test::MakeApp(root);
  const CMainDialog dialog(*app, Quiet());
  for (const auto& c : cases) {
    FindControl<QComboBox>(&dialog, 1019)->setCurrentIndex(c.format);
    EXPECT_EQ(FindControl<QComboBox>(&dialog, 1026)->isEnabled(), c.bitrate) << c.format;
    EXPECT_EQ(FindControl<QPushButton>(&dialog, 1028)->isEnabled(), c.more) << c.format;
  }
  // The rule also holds for the format stored at start.
  app->settings().outputFormat = kFormatWav;
  const CMainDialog wav(*app, Quiet());
  EXPECT_FALSE(FindControl<QComboBox>(&wav, 1026)->isEnabled());
}

// The bit rate list writes its index to the MP3 and WMA rates whatever the format is. With Ogg
// chosen, index 11 still lands in both, while the Ogg maximum stays at its default of 8.
TEST(OutputOptions, BitRateSetsMp3AndWmaAndSaves) {
  test::TempDir root;
  auto app = test::MakeApp(root);
  const CMainDialog dialog(*app, Quiet());
  FindControl<QComboBox>(&dialog, 1019)->setCurrentIndex(kFormatOgg);
  FindControl<QComboBox>(&dialog, 1026)->setCurrentIndex(11);
  EXPECT_EQ(app->settings().mp3Cbr, 11);
  EXPECT_EQ(app->settings().wmaBitrate, 11);
  EXPECT_EQ(app->settings().oggMax, 8);
  EXPECT_EQ(Stored(*app), app->settings());
}

// Entry 0 is 源目录 ("source folder") and entry 1 the stored /data/Out. Only an exact match selects
// an existing entry: /data/out differs in case and /data/Ou is a mere prefix, so both are inserted
// at position 1 and push /data/Out to position 2.
TEST(OutputOptions, BrowsedFolderIsSelectedOrInsertedAtPositionOne) {
  const struct {
    const char* picked;
    QStringList after;
    int selected;
  } cases[] = {
      {"/data/Out", {"源目录", "/data/Out"}, 1},
      {"/data/out", {"源目录", "/data/out", "/data/Out"}, 1},
      {"/data/Ou", {"源目录", "/data/Ou", "/data/Out"}, 1},
      {"/music", {"源目录", "/music", "/data/Out"}, 1},
      {"", {"源目录", "/data/Out"}, 0},  // cancelled
  };
  for (const auto& c : cases) {
    test::TempDir root;
    auto app = test::MakeApp(root);
    app->profile().SetString("OutputDir2", "/data/Out");
    // A value the picker would not be given, so the check for an empty start folder also fails if
    // the picker was never called.
    QString start = "unset";
    const CMainDialog dialog(*app, Quiet(&start, QString::fromUtf8(c.picked)));
    auto* folders = FindControl<QComboBox>(&dialog, 1023);
    FindControl<QPushButton>(&dialog, 1025)->click();
    EXPECT_EQ(start, "") << "the source folder entry is no folder to start in";
    QStringList items;
    for (int i = 0; i < folders->count(); ++i) items << folders->itemText(i);
    EXPECT_EQ(items, c.after) << c.picked;
    EXPECT_EQ(folders->currentIndex(), c.selected) << c.picked;
  }
}

TEST(OutputOptions, FolderPickerStartsAtTheChosenFolder) {
  test::TempDir root;
  auto app = test::MakeApp(root);
  app->profile().SetString("OutputDir2", root.path().string());
  // OutputDir2 puts the folder into the list and OutDir makes it the chosen entry. Without OutDir
  // the source folder entry stays selected, as in the cancelled case of the test above.
  app->profile().SetString("OutDir", root.path().string());
  MainDialogServices services = Quiet();
  services.pickFolder = nullptr;  // the real dialog
  const CMainDialog dialog(*app, services);
  QString title, directory;
  // The handler only records and closes; the checks follow once click() has returned. Rejecting
  // the picker must leave the list at its two entries.
  test::OnNextModal<QFileDialog>([&](QFileDialog* picker) {
    title = picker->windowTitle();
    directory = picker->directory().absolutePath();
    picker->reject();
  });
  FindControl<QPushButton>(&dialog, 1025)->click();
  EXPECT_EQ(title, QStringLiteral("选择目标文件夹"));
  EXPECT_EQ(directory.toStdString(), root.path().string());
  EXPECT_EQ(FindControl<QComboBox>(&dialog, 1023)->count(), 2);
}

TEST(Mp3Dialog, SliderTextFollowsThePosition) {
  const char* texts[] = {"( 0 : 最好 )", "( 1 : 高 )", "( 2 : 高 )", "( 3 : 高 )", "( 4 : 高 )",
                         "( 5 : 高 )", "( 6 : 中等 )", "( 7 : 低 )", "( 8 : 低 )", "( 9 : 快速模式 )"};
  const CMp3Dialog dialog(EncoderSettings{});
  auto* slider = FindControl<QSlider>(&dialog, 1081);
  EXPECT_EQ(slider->maximum(), 9);
  EXPECT_EQ(FindControl<QLabel>(&dialog, 1083)->text(), QString::fromUtf8(texts[5]));
  // Counting down from 9 makes each setValue a real change, starting with 5 to 9. A slider signals
  // only changes, so setting the value it already has would not test the text update.
  for (int position = 9; position >= 0; --position) {
    slider->setValue(position);
    EXPECT_EQ(FindControl<QLabel>(&dialog, 1083)->text(), QString::fromUtf8(texts[position]));
  }
}

TEST(Mp3Dialog, MidSideOnlyWithJointStereoAndKeepsItsValue) {
  EncoderSettings settings;
  settings.mp3ForcedMidSide = 1;
  const CMp3Dialog dialog(settings);
  auto* midSide = FindControl<QCheckBox>(&dialog, 1082);
  EXPECT_TRUE(midSide->isEnabled());
  // 1012 is the joint stereo button and comes last, so the box is seen going off for three modes
  // and on again. Its tick must survive all of them.
  for (int id : {1014, 1011, 1013, 1012}) {
    FindControl<QRadioButton>(&dialog, id)->click();
    EXPECT_EQ(midSide->isEnabled(), id == 1012) << id;
    EXPECT_TRUE(midSide->isChecked()) << id;
  }
  FindControl<QRadioButton>(&dialog, 1014)->click();
  // The box is disabled in this mode, yet its tick still reaches the result.
  EXPECT_EQ(dialog.Result(settings).mp3ForcedMidSide, 1);
  EXPECT_EQ(dialog.Result(settings).mp3Mode, 3);
}

// Opens the encoder dialog through "更多" and lets `edit` work on it.
template <class D>
void ThroughMore(CMainDialog& main, const std::function<void(D*)>& edit) {
  // Registered before the click, because the click opens a modal dialog and `edit` is what closes
  // it. An `edit` that neither accepts nor rejects would leave the dialog open.
  test::OnNextModal<D>(edit);
  FindControl<QPushButton>(&main, 1028)->click();
}

TEST(Mp3Dialog, RoundTripsAllNineValuesThroughConfigIni) {
  test::TempDir root;
  auto app = test::MakeApp(root);
  // A reference into the app, so what the dialog accepts shows up here without fetching it again;
  // `before` below is a copy for comparison.
  EncoderSettings& s = app->settings();
  s = {0, 3, 2, 12, 4, 2, 7, 1, 1, 5, 6, 9, kFormatMp3};
  CMainDialog dialog(*app, Quiet());
  const EncoderSettings before = s;

  // Cancel changes nothing, and the dialog shows what is stored.
  std::vector<int> shown;
  ThroughMore<CMp3Dialog>(dialog, [&](CMp3Dialog* mp3) {
    // Control ids are unique only within one window: 1028 is a button in the main window but a
    // list here, so the lookup has to start at `mp3`.
    for (int id : {1026, 1027, 1028, 1029, 1019}) shown.push_back(FindControl<QComboBox>(mp3, id)->currentIndex());
    shown.push_back(FindControl<QSlider>(mp3, 1081)->value());
    FindControl<QComboBox>(mp3, 1026)->setCurrentIndex(0);
    mp3->reject();
  });
  EXPECT_EQ(shown, (std::vector<int>{3, 2, 12, 4, 2, 7}));
  EXPECT_EQ(s, before);
  // Neither the direct assignment above nor the cancelled dialog may have written the file.
  EXPECT_FALSE(fs::exists(app->paths().ConfigIniForWriting()));

  ThroughMore<CMp3Dialog>(dialog, [&](CMp3Dialog* mp3) {
    FindControl<QRadioButton>(mp3, 1010)->click();
    FindControl<QComboBox>(mp3, 1026)->setCurrentIndex(13);
    FindControl<QComboBox>(mp3, 1027)->setCurrentIndex(9);  // above the maximum: stored as chosen
    FindControl<QComboBox>(mp3, 1028)->setCurrentIndex(5);
    FindControl<QComboBox>(mp3, 1029)->setCurrentIndex(8);
    FindControl<QComboBox>(mp3, 1019)->setCurrentIndex(5);
    FindControl<QSlider>(mp3, 1081)->setValue(0);
    FindControl<QRadioButton>(mp3, 1013)->click();
    FindControl<QCheckBox>(mp3, 1082)->setChecked(false);  // disabled, but its value still counts
    mp3->accept();
  });
  // The values are positional. The first nine are those set in the dialog; 5, 6, 9 and the format
  // are carried over from the start record, since this dialog does not own them.
  const EncoderSettings expected{1, 13, 9, 5, 8, 5, 0, 2, 0, 5, 6, 9, kFormatMp3};
  EXPECT_EQ(s, expected);
  EXPECT_EQ(Stored(*app), expected);
  // The main list shows the new MP3 rate; the WMA rate keeps its own.
  EXPECT_EQ(FindControl<QComboBox>(&dialog, 1026)->currentIndex(), 13);
  // A user's choice in the main list sets both rates, so moving the list to 13 from code must not
  // act like one: the WMA rate would then become 13 too.
  EXPECT_EQ(s.wmaBitrate, 9);
}

TEST(OggDialog, OkSavesBothRatesAndCancelNothing) {
  test::TempDir root;
  auto app = test::MakeApp(root);
  // Set before the window is built: the button is enabled for MP3 and Ogg only, and the format
  // decides which encoder dialog it opens.
  app->settings().outputFormat = kFormatOgg;
  CMainDialog dialog(*app, Quiet());
  // Cancel goes first, while the defaults 0 and 8 are still in place; after OK the settings would
  // already hold 10 and 2. A minimum above the maximum is stored as chosen.
  for (bool ok : {false, true}) {
    ThroughMore<COggDialog>(dialog, [&](COggDialog* ogg) {
      EXPECT_EQ(ogg->windowTitle(), QStringLiteral("OGG 编码器属性"));
      FindControl<QComboBox>(ogg, 1027)->setCurrentIndex(10);
      FindControl<QComboBox>(ogg, 1026)->setCurrentIndex(2);
      ok ? ogg->accept() : ogg->reject();
    });
    EXPECT_EQ(app->settings().oggMin, ok ? 10 : 0);
    EXPECT_EQ(app->settings().oggMax, ok ? 2 : 8);
  }
  EXPECT_EQ(Stored(*app).oggMin, 10);
  EXPECT_EQ(Stored(*app).oggMax, 2);
}

}  // namespace
}  // namespace quaverly::ui
