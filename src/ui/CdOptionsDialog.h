#pragma once
#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cddb/CddbSettings.h"
#include "musicbrainz/Lookup.h"
#include "common/AppPaths.h"
#include "rip/NameTemplate.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace quaverly::cd {
struct DriveParams;
struct RipConfig;
}  // namespace quaverly::cd

namespace quaverly::ui {

// What the CD options dialog works on besides the settings file.
struct CdOptionsContext {
  AppPaths paths;
  // The active drive's name; its keys are edited in its own section. Empty
  // without a drive: the drive's controls are then greyed.
  std::string driveName;
  // The disc's first audio track, for the naming example; a sample without a disc.
  std::optional<rip::NameValues> firstTrack;
  std::string outputFolder;  // put before the example; empty shows it relative
  std::string extension = "mp3";
  // Called with the written file after a save; default: cd::ReloadCdSettings.
  std::function<void(const std::filesystem::path&)> reloadCdLayer;
};

// "CD 选项": the ripping and CDDB keys of Brondel.ini a user must be able
// to set without editing the file. OK writes the keys whose control was
// changed into the user's Brondel.ini (the rest of the file stays as it
// is) and has the CD layer read its settings again.
class CCdOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CCdOptionsDialog(CdOptionsContext context, QWidget* parent = nullptr);

  void accept() override;
  // The target the template gives the first track, as shown.
  QString NameExample() const;

 private:
  // A control and the key it edits: written only when its value differs
  // from the value shown at opening.
  struct Binding {
    std::string section;
    std::string key;
    std::function<std::string()> value;
    std::string shown;
  };

  QWidget* BuildRipPage(const cd::DriveParams& drive, const cd::RipConfig& rip, bool hasDrive);
  QWidget* BuildCddbPage(const cddb::CddbSettings& cddb, const musicbrainz::LookupSettings& lookup);
  void Bind(const std::string& section, const std::string& key, std::function<std::string()> value);
  void BindText(QLineEdit* edit, const std::string& section, const std::string& key);
  void BindFlag(QCheckBox* box, const std::string& section, const std::string& key);
  void BindNumber(QSpinBox* spin, const std::string& section, const std::string& key);
  void BindIndex(QComboBox* list, const std::string& section, const std::string& key);
  void OnSiteChosen(int index);
  void ApplyEnableRules();
  void UpdateExample();
  void UpdateEmailHint();
  Result Save();

  CdOptionsContext context_;
  rip::NameValues exampleValues_;
  std::string replacementCodes_;
  std::vector<Binding> bindings_;
  std::vector<cddb::CddbSite> sites_;
  std::vector<int> siteProtocols_;  // as edited

  QComboBox* rippingMode_ = nullptr;
  QComboBox* paranoiaMode_ = nullptr;
  QLineEdit* template_ = nullptr;
  QLabel* example_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLabel* emailHint_ = nullptr;
  QComboBox* site_ = nullptr;
  QComboBox* protocol_ = nullptr;
  QGroupBox* proxyBox_ = nullptr;
  QCheckBox* useProxy_ = nullptr;
  QCheckBox* useAuthentication_ = nullptr;
  std::vector<QWidget*> proxyControls_, authenticationControls_;
  QLineEdit* password_ = nullptr;
  QCheckBox* clearPassword_ = nullptr;
  bool hasStoredPassword_ = false;
};

}  // namespace quaverly::ui
