/*
 * Checks how output choices travel from controls to settings and on to the ini file, for the main
 * window and the MP3, OGG, FLAC and Opus dialogs. The tests change controls found by number, then
 * compare the app's live settings with a fresh read of the file. Encoder dialogs are opened
 * through the main window's button, with a handler installed beforehand that edits and closes
 * them. The last group also runs real conversions and lets external command-line tools inspect the
 * results.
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
#include <QSpinBox>

#include "GuiTestSupport.h"
#include "support/Process.h"
#include "ui/ControlIds.h"
#include "ui/EncoderDialogs.h"
#include "ui/MainDialog.h"

namespace quaverly::ui {
namespace {
namespace fs = std::filesystem;

// The folder picker is replaced by one that returns `picked` at once and, if asked, records the
// folder it was told to start in. `pickerStart` is kept as a plain pointer, so the variable must
// live as long as the dialog can browse.
MainDialogServices Quiet(QString* pickerStart = nullptr, QString picked = {}) {
  MainDialogServices s = test::QuietServices();
  s.files.open = [](const std::string&) { return true; };
  s.pickFolder = [pickerStart, picked](QWidget*, const QString& start) {
    if (pickerStart) *pickerStart = start;
    return picked;
  };
  return s;
}

// Loads the file again at each call, so a match proves that a value was saved and not merely
// changed in memory.
EncoderSettings Stored(const CConverterApp& app) { return LoadEncoderSettings(app.paths().ConfigIniForWriting()); }

TEST(OutputOptions, FormatEnablesBitRateAndMore) {
  const struct {
    int format;
    bool bitrate, more;
  } cases[] = {{kFormatWav, false, false}, {kFormatWma, true, false}, {kFormatMp3, true, true}, {kFormatOgg, false, true},
               {kFormatFlac, false, true}, {kFormatOpus, false, true}};
  test::TempDir root;
  auto app = test::MakeApp(root);
  const CMainDialog dialog(*app, Quiet());
  for (const auto& c : cases) {
    // Changing the index in code emits the same signal as a user's choice, so the dependent
    // controls update at once.
    FindControl<QComboBox>(&dialog, 1019)->setCurrentIndex(c.format);
    EXPECT_EQ(FindControl<QComboBox>(&dialog, 1026)->isEnabled(), c.bitrate) << c.format;
    EXPECT_EQ(FindControl<QPushButton>(&dialog, 1028)->isEnabled(), c.more) << c.format;
  }
  // The rule also holds for the format stored at start.
  app->settings().outputFormat = kFormatWav;
  // Built with WAV already stored, so the rule has to be applied during construction, without a
  // change of the list.
  const CMainDialog wav(*app, Quiet());
  EXPECT_FALSE(FindControl<QComboBox>(&wav, 1026)->isEnabled());
}

TEST(OutputOptions, BitRateSetsMp3AndWmaAndSaves) {
  test::TempDir root;
  auto app = test::MakeApp(root);
  const CMainDialog dialog(*app, Quiet());
  FindControl<QComboBox>(&dialog, 1019)->setCurrentIndex(kFormatWma);
  FindControl<QComboBox>(&dialog, 1026)->setCurrentIndex(11);
  // One list serves both formats, so index 11 is written to the MP3 and the WMA setting whichever
  // of the two is selected. The OGG maximum stays at its default of 8.
  EXPECT_EQ(app->settings().mp3Cbr, 11);
  EXPECT_EQ(app->settings().wmaBitrate, 11);
  EXPECT_EQ(app->settings().oggMax, 8);
  EXPECT_EQ(Stored(*app), app->settings());
}

TEST(OutputOptions, BrowsedFolderIsSelectedOrInsertedAtPositionOne) {
  const struct {
    const char* picked;
    QStringList after;
    // Folders are compared exactly: "/data/out" and "/data/Ou" are new entries although
    // "/data/Out" differs only in case or continues the text. New entries go to position 1, behind
    // the fixed source folder entry. An empty result means cancelled and leaves list and selection
    // alone.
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
    // A start value that the picker wouldn't be given, so an empty text below proves that it was
    // called.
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
  // The stored choice matches the entry above, so that folder is selected when the dialog opens.
  app->profile().SetString("OutDir", root.path().string());
  MainDialogServices services = Quiet();
  services.pickFolder = nullptr;  // the real dialog
  const CMainDialog dialog(*app, services);
  QString title, directory;
  test::OnNextModal<QFileDialog>([&](QFileDialog* picker) {
    title = picker->windowTitle();
    directory = picker->directory().absolutePath();
    picker->reject();
  });
  FindControl<QPushButton>(&dialog, 1025)->click();
  EXPECT_EQ(title, QStringLiteral("选择目标文件夹"));
  EXPECT_EQ(directory.toStdString(), root.path().string());
  // The source folder entry and the stored folder; rejecting the picker added nothing.
  EXPECT_EQ(FindControl<QComboBox>(&dialog, 1023)->count(), 2);
}

TEST(Mp3Dialog, SliderTextFollowsThePosition) {
  const char* texts[] = {"( 0 : 最好 )", "( 1 : 高 )", "( 2 : 高 )", "( 3 : 高 )", "( 4 : 高 )",
                         "( 5 : 高 )", "( 6 : 中等 )", "( 7 : 低 )", "( 8 : 低 )", "( 9 : 快速模式 )"};
  const CMp3Dialog dialog(EncoderSettings{});
  auto* slider = FindControl<QSlider>(&dialog, 1081);
  EXPECT_EQ(slider->maximum(), 9);
  // Checked before the slider moves, so the label must be filled during construction. Position 5
  // is the default.
  EXPECT_EQ(FindControl<QLabel>(&dialog, 1083)->text(), QString::fromUtf8(texts[5]));
  // Starts at 9 and not at the default 5, because setting a slider to its current value emits no
  // change and would test nothing.
  for (int position = 9; position >= 0; --position) {
    slider->setValue(position);
    EXPECT_EQ(FindControl<QLabel>(&dialog, 1083)->text(), QString::fromUtf8(texts[position]));
  }
}

// Only what the rate mode uses can be changed; the rest keeps its value.
TEST(Mp3Dialog, RateModeGreysOutWhatItDoesNotUse) {
  EncoderSettings settings;
  settings.mp3VbrMax = 11;
  const CMp3Dialog dialog(settings);
  auto enabled = [&](int id) { return FindControl<QComboBox>(&dialog, id)->isEnabled(); };
  EXPECT_TRUE(enabled(1026));
  for (int id : {1027, 1028, 1029}) EXPECT_FALSE(enabled(id)) << id;
  // 1010 selects the variable rate, which swaps the enabled lists: the constant rate is greyed and
  // the three others open. 1009 switches back.
  FindControl<QRadioButton>(&dialog, 1010)->click();
  EXPECT_FALSE(enabled(1026));
  for (int id : {1027, 1028, 1029}) EXPECT_TRUE(enabled(id)) << id;
  FindControl<QRadioButton>(&dialog, 1009)->click();
  EXPECT_FALSE(enabled(1028));
  EXPECT_EQ(dialog.Result(settings).mp3VbrMax, 11);
  // The bit-rate items are kbit/s, and so is their unit.
  QStringList labels;
  for (const QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains("kbit/s"));
  EXPECT_FALSE(labels.contains(QStringLiteral("KB/秒")));
}

TEST(Mp3Dialog, MidSideOnlyWithJointStereoAndKeepsItsValue) {
  EncoderSettings settings;
  settings.mp3ForcedMidSide = 1;
  const CMp3Dialog dialog(settings);
  auto* midSide = FindControl<QCheckBox>(&dialog, 1082);
  EXPECT_TRUE(midSide->isEnabled());
  // 1012 is joint stereo and comes last, so the box must be enabled again after three modes that
  // disabled it. The tick has to survive throughout.
  for (int id : {1014, 1011, 1013, 1012}) {
    FindControl<QRadioButton>(&dialog, id)->click();
    EXPECT_EQ(midSide->isEnabled(), id == 1012) << id;
    EXPECT_TRUE(midSide->isChecked()) << id;
  }
  FindControl<QRadioButton>(&dialog, 1014)->click();
  EXPECT_EQ(dialog.Result(settings).mp3ForcedMidSide, 1);
  EXPECT_EQ(dialog.Result(settings).mp3Mode, 3);
}

// Opens the encoder dialog through "更多" and lets `edit` work on it.
template <class D>
void ThroughMore(CMainDialog& main, const std::function<void(D*)>& edit) {
  // Installed before the click, because the click opens a modal dialog and returns after it
  // closes. `edit` must therefore accept or reject the dialog. The chosen format must be one that
  // enables the button, since clicking a disabled button does nothing.
  test::OnNextModal<D>(edit);
  FindControl<QPushButton>(&main, 1028)->click();
}

TEST(Mp3Dialog, RoundTripsAllNineValuesThroughConfigIni) {
  test::TempDir root;
  auto app = test::MakeApp(root);
  // A reference to the live settings, so later comparisons see what the dialogs wrote. `before` is
  // a copy for the cancel check.
  EncoderSettings& s = app->settings();
  s = {0, 3, 2, 12, 4, 2, 7, 1, 1, 5, 6, 9, kFormatMp3};
  CMainDialog dialog(*app, Quiet());
  const EncoderSettings before = s;

  // Cancel changes nothing, and the dialog shows what is stored.
  std::vector<int> shown;
  ThroughMore<CMp3Dialog>(dialog, [&](CMp3Dialog* mp3) {
    for (int id : {1026, 1027, 1028, 1029, 1019}) shown.push_back(FindControl<QComboBox>(mp3, id)->currentIndex());
    shown.push_back(FindControl<QSlider>(mp3, 1081)->value());
    FindControl<QComboBox>(mp3, 1026)->setCurrentIndex(0);
    mp3->reject();
  });
  // The rate list shows entry 0 although a rate of 2 is stored, because resampling is still off.
  EXPECT_EQ(shown, (std::vector<int>{3, 2, 12, 4, 0, 7}));  // no rate picked yet: "与源相同"
  EXPECT_EQ(s, before);
  // Works because nothing has been saved before this point; a cancelled dialog must not create the
  // file.
  EXPECT_FALSE(fs::exists(app->paths().ConfigIniForWriting()));

  ThroughMore<CMp3Dialog>(dialog, [&](CMp3Dialog* mp3) {
    FindControl<QRadioButton>(mp3, 1010)->click();
    FindControl<QComboBox>(mp3, 1026)->setCurrentIndex(13);
    FindControl<QComboBox>(mp3, 1027)->setCurrentIndex(9);  // above the maximum: stored as chosen
    FindControl<QComboBox>(mp3, 1028)->setCurrentIndex(5);
    FindControl<QComboBox>(mp3, 1029)->setCurrentIndex(8);
    // Entry 0 is the source's own rate, so the list is shifted by one and entry 6 is stored as
    // rate 5.
    FindControl<QComboBox>(mp3, 1019)->setCurrentIndex(6);  // 16 kHz
    FindControl<QSlider>(mp3, 1081)->setValue(0);
    FindControl<QRadioButton>(mp3, 1013)->click();
    FindControl<QCheckBox>(mp3, 1082)->setChecked(false);  // disabled, but its value still counts
    mp3->accept();
  });
  EncoderSettings expected{1, 13, 9, 5, 8, 5, 0, 2, 0, 5, 6, 9, kFormatMp3};
  // Set apart because the value list above doesn't reach this field. Picking a rate turns
  // resampling on.
  expected.mp3Resample = 1;
  EXPECT_EQ(s, expected);
  EXPECT_EQ(Stored(*app), expected);
  // The main list shows the new MP3 rate; the WMA rate keeps its own.
  EXPECT_EQ(FindControl<QComboBox>(&dialog, 1026)->currentIndex(), 13);
  // A user's pick in the main list would set both rates, so the update after the dialog must not
  // act like one; otherwise this would be 13.
  EXPECT_EQ(s.wmaBitrate, 9);
}

TEST(Mp3Dialog, TheSourcesRateComesFirstAndIsKeptUntilARateIsPicked) {
  test::TempDir root;
  auto app = test::MakeApp(root);
  CMainDialog dialog(*app, Quiet());
  const struct {
    int pick;  // the entry chosen; -1 leaves the list alone
    int8_t resample, rate;
  } cases[] = {{-1, 0, 1}, {5, 1, 4}, {-1, 1, 4}, {0, 0, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pick);
    QString first;
    ThroughMore<CMp3Dialog>(dialog, [&](CMp3Dialog* mp3) {
      auto* rates = FindControl<QComboBox>(mp3, 1019);
      first = rates->itemText(0);
      if (c.pick >= 0) rates->setCurrentIndex(c.pick);
      mp3->accept();
    });
    EXPECT_EQ(first, QStringLiteral("与源相同"));
    EXPECT_EQ(Stored(*app).mp3Resample, c.resample);
    EXPECT_EQ(Stored(*app).mp3SampleRate, c.rate);
  }
}

TEST(OggDialog, OkSavesBothRatesAndCancelNothing) {
  test::TempDir root;
  auto app = test::MakeApp(root);
  app->settings().outputFormat = kFormatOgg;
  CMainDialog dialog(*app, Quiet());
  // Cancel goes first, while the defaults 0 and 8 are still in place to compare with. OK then
  // stores 10 and 2, a minimum above the maximum, exactly as chosen.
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

TEST(OggDialog, QualityModeGreysOutTheRatesAndRoundTrips) {
  test::TempDir root;
  auto app = test::MakeApp(root);
  app->settings().outputFormat = kFormatOgg;
  CMainDialog dialog(*app, Quiet());
  ThroughMore<COggDialog>(dialog, [&](COggDialog* ogg) {
    auto* quality = FindControl<QSpinBox>(ogg, 1028);
    EXPECT_TRUE(FindControl<QRadioButton>(ogg, 1009)->isChecked()) << "bit-rate mode is the default";
    EXPECT_FALSE(quality->isEnabled());
    EXPECT_EQ(quality->value(), 3);
    EXPECT_EQ(quality->minimum(), -1);
    EXPECT_EQ(quality->maximum(), 10);
    // Quality mode turns the enabling round: the spin box opens and both rate lists close.
    FindControl<QRadioButton>(ogg, 1010)->click();
    EXPECT_TRUE(quality->isEnabled());
    EXPECT_FALSE(FindControl<QComboBox>(ogg, 1027)->isEnabled());
    EXPECT_FALSE(FindControl<QComboBox>(ogg, 1026)->isEnabled());
    quality->setValue(7);
    ogg->accept();
  });
  EXPECT_EQ(Stored(*app).oggMode, 1);
  EXPECT_EQ(Stored(*app).oggQuality, 7);
  // A second dialog is built from the saved settings, so mode and quality must both come back.
  ThroughMore<COggDialog>(dialog, [&](COggDialog* ogg) {
    EXPECT_TRUE(FindControl<QRadioButton>(ogg, 1010)->isChecked());
    EXPECT_EQ(FindControl<QSpinBox>(ogg, 1028)->value(), 7);
    ogg->reject();
  });
}

}  // namespace
}  // namespace quaverly::ui

namespace quaverly::ui {
namespace {

// A whole job from the main window, with the encoder dialog's choices: the
// progress dialog closes itself when the job is done.
class ConversionFromTheWindow : public ::testing::Test {
 protected:
  ConversionFromTheWindow() : app_(test::MakeApp(root_)) {
    app_->profile().SetInt("AutoClose", 1);
    test::WriteToneWav(root_.path() / "in" / "a.wav");
  }
  // The format is set before the window is built, so the window starts with it and the right
  // encoder dialog opens. The check uses EXPECT because ASSERT returns without a value and can't
  // be used in a function that returns a pointer.
  std::unique_ptr<CMainDialog> Window(int format) {
    app_->settings().outputFormat = format;
    auto dialog = std::make_unique<CMainDialog>(*app_, Quiet());
    dialog->OnFolderSelected(QString::fromStdString((root_.path() / "in").string()));
    EXPECT_TRUE(test::WaitFor([&] { return !dialog->IsLoading() && dialog->Model().rowCount() == 1; }));
    return dialog;
  }
  // With no output folder chosen, results are written beside the source file.
  fs::path Output(const char* name) const { return root_.path() / "in" / name; }

  // Must be declared before app_: members are built in this order, and the app is made from this
  // folder. The app is also destroyed first, while the folder still exists.
  test::TempDir root_;
  std::unique_ptr<CConverterApp> app_;
};

TEST_F(ConversionFromTheWindow, Mp3DialogsVbrGivesAVbrFile) {
  auto dialog = Window(kFormatMp3);
  ThroughMore<CMp3Dialog>(*dialog, [](CMp3Dialog* mp3) {
    FindControl<QRadioButton>(mp3, 1010)->click();
    FindControl<QComboBox>(mp3, 1027)->setCurrentIndex(0);   // 32 kbit/s
    FindControl<QComboBox>(mp3, 1028)->setCurrentIndex(13);  // 320 kbit/s
    mp3->accept();
  });
  // Returns once the job is done and the progress dialog has closed, so the file can be checked
  // straight away.
  dialog->Start();
  ASSERT_TRUE(fs::exists(Output("a.mp3")));
  // The independent reader finds the Xing header that marks VBR.
  const std::string inspected = test::RunProgram({"mutagen-inspect", Output("a.mp3")}).out;
  EXPECT_NE(inspected.find("(VBR,"), std::string::npos) << inspected;
}

TEST_F(ConversionFromTheWindow, OggQualityModeSetsTheNominalRate) {
  auto dialog = Window(kFormatOgg);
  std::vector<double> nominal;
  for (int quality : {0, 6}) {
    ThroughMore<COggDialog>(*dialog, [quality](COggDialog* ogg) {
      FindControl<QRadioButton>(ogg, 1010)->click();
      FindControl<QSpinBox>(ogg, 1028)->setValue(quality);
      ogg->accept();
    });
    dialog->Start();
    const std::string info = test::RunProgram({"ogginfo", Output("a.ogg")}).out;
    const std::size_t at = info.find("Nominal bitrate: ");
    ASSERT_NE(at, std::string::npos) << info;
    // 17 is the length of "Nominal bitrate: "; stod then reads the number and stops at the text
    // after it.
    nominal.push_back(std::stod(info.substr(at + 17)));
    // Removed so that the second round can't read the result of the first.
    fs::remove(Output("a.ogg"));
  }
  // libvorbis's own table: about 64 kbit/s at quality 0, 192 at 6 (stereo, 44.1 kHz).
  EXPECT_NEAR(nominal[0], 64, 8);
  EXPECT_NEAR(nominal[1], 192, 16);
}

TEST(FlacAndOpusDialogs, OkSavesTheirSettings) {
  test::TempDir root;
  auto app = test::MakeApp(root);
  app->settings().outputFormat = kFormatFlac;
  CMainDialog dialog(*app, Quiet());
  ThroughMore<CFlacDialog>(dialog, [&](CFlacDialog* flac) {
    // Checks the defaults first, level 5 with verification on, so the values set below are real
    // changes.
    EXPECT_EQ(FindControl<QSpinBox>(flac, 1121)->value(), 5);
    EXPECT_TRUE(FindControl<QCheckBox>(flac, 1122)->isChecked());
    FindControl<QSpinBox>(flac, 1121)->setValue(8);
    FindControl<QCheckBox>(flac, 1122)->setChecked(false);
    flac->accept();
  });
  // The button opens the dialog of the format selected now, so the same window moves on from FLAC
  // to Opus.
  FindControl<QComboBox>(&dialog, 1019)->setCurrentIndex(kFormatOpus);
  ThroughMore<COpusDialog>(dialog, [&](COpusDialog* opus) {
    EXPECT_EQ(FindControl<QSpinBox>(opus, 1123)->value(), 160);
    EXPECT_TRUE(FindControl<QRadioButton>(opus, 1124)->isChecked());
    FindControl<QSpinBox>(opus, 1123)->setValue(96);
    FindControl<QRadioButton>(opus, 1126)->click();
    opus->accept();
  });
  // One read after both dialogs shows that saving the Opus values kept the FLAC values saved
  // before.
  const EncoderSettings stored = Stored(*app);
  EXPECT_EQ(stored.flacLevel, 8);
  EXPECT_EQ(stored.flacVerify, 0);
  EXPECT_EQ(stored.opusBitrate, 96);
  EXPECT_EQ(stored.opusMode, 2);
}

TEST(OutputOptions, ReplayGainBoxIsSavedAndShownAgain) {
  test::TempDir root;
  auto app = test::MakeApp(root);
  {
    const CMainDialog dialog(*app, Quiet());
    auto* box = FindControl<QCheckBox>(&dialog, 1120);
    EXPECT_EQ(box->text(), QStringLiteral("计算回放增益"));
    EXPECT_FALSE(box->isChecked());
    box->setChecked(true);
  }
  // The first window is gone by now, so the tick must have reached the file by the time it closed.
  EXPECT_EQ(Stored(*app).replayGain, 1);
  const CMainDialog again(*app, Quiet());
  EXPECT_TRUE(FindControl<QCheckBox>(&again, 1120)->isChecked());
}

}  // namespace
}  // namespace quaverly::ui
