#pragma once
#include <string>
#include <vector>

#include "app/EncoderSettings.h"
#include "common/AppPaths.h"
#include "common/UserProfile.h"

namespace quaverly {

// The application object: owns the folders, the profile and the encoder
// settings, and hands them to the windows and the command-line verbs.
class CConverterApp {
 public:
  CConverterApp(AppPaths paths, const std::vector<std::string>& fileArgs);

  const AppPaths& paths() const { return paths_; }
  const UserProfile& profile() const { return profile_; }
  EncoderSettings& settings() { return settings_; }
  const EncoderSettings& settings() const { return settings_; }

  const std::vector<std::string>& CommandLineFiles() const { return commandLineFiles_; }
  bool HasCommandLineFiles() const { return hasCommandLineFiles_; }

  void LoadSettings();
  bool SaveSettings() const;

 private:
  AppPaths paths_;
  UserProfile profile_;
  EncoderSettings settings_;
  std::vector<std::string> commandLineFiles_;
  bool hasCommandLineFiles_ = false;
};

}  // namespace quaverly
