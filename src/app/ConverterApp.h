#pragma once
#include <string>
#include <vector>

#include "settings/EncoderSettings.h"
#include "cd/CdLayer.h"
#include "common/AppPaths.h"
#include "common/DebugLog.h"
#include "common/UserProfile.h"
#include "tags/InstalledMediaInfoReader.h"
#include "wmformat/LegacyText.h"

namespace quaverly {

// The application object: owns the folders, the profile, the encoder
// settings, the debug log's switch and the legacy code page (both read once
// from Brondel.ini), the CD layer and the media-file reader, and hands them
// to the windows and the command-line verbs. One lives at a time in a
// program; while it lives its CD layer is the one the CR_ functions act on
// and its reader the one behind ReadMediaFileInfo.
class CConverterApp {
 public:
  CConverterApp(AppPaths paths, const std::vector<std::string>& fileArgs);

  const AppPaths& paths() const { return paths_; }
  const UserProfile& profile() const { return profile_; }
  EncoderSettings& settings() { return settings_; }
  const EncoderSettings& settings() const { return settings_; }
  cd::CdLayer& cdLayer() { return cdLayer_; }
  // The code page of legacy 8-bit tag text: "LegacyCodePage" of section
  // "General", by default GB18030 under a Chinese locale, else ISO-8859-1.
  const std::string& legacyCodePage() const { return legacyCodePage_.name(); }

  const std::vector<std::string>& CommandLineFiles() const { return commandLineFiles_; }
  bool HasCommandLineFiles() const { return hasCommandLineFiles_; }

  void LoadSettings();
  bool SaveSettings() const;

 private:
  AppPaths paths_;
  UserProfile profile_;
  DebugLogSwitch debugLog_;
  wm::LegacyCodePageScope legacyCodePage_;
  cd::CdLayer cdLayer_;
  InstalledMediaInfoReader mediaInfoReader_;
  EncoderSettings settings_;
  std::vector<std::string> commandLineFiles_;
  bool hasCommandLineFiles_ = false;
};

}  // namespace quaverly
