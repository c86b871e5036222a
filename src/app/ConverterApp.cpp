/*
 * Builds the application object: the paths come first, Brondel.ini then supplies the debug switch
 * and the code page, and the encoder settings load last from the config file.
 */
#include "app/ConverterApp.h"

#include "app/CommandLine.h"
#include "common/PrivateProfile.h"

namespace quaverly {
namespace {

// An empty or missing key means the locale's default.
std::string ReadLegacyCodePage(const std::filesystem::path& brondelIni) {
  const std::string name = ReadProfileString(brondelIni, "General", "LegacyCodePage", "");
  return name.empty() ? wm::DefaultLegacyCodePage() : name;
}

}  // namespace

// The later initialisers read paths_, so it must stay the first of these members in the class.
CConverterApp::CConverterApp(AppPaths paths, const std::vector<std::string>& fileArgs)
    : paths_(std::move(paths)),
      profile_(paths_.ProfileFile()),
      debugLog_(ReadDebugLogSwitch(paths_.BrondelIni())),
      legacyCodePage_(ReadLegacyCodePage(paths_.BrondelIni())),
      mediaInfoReader_(paths_.programDir) {
  commandLineFiles_ = ParseCommandLineFiles(fileArgs);
  // Tests the raw arguments, not the parsed list, so it is true whenever arguments were given,
  // whatever the parser returns.
  hasCommandLineFiles_ = !fileArgs.empty();
  LoadSettings();
}

void CConverterApp::LoadSettings() { settings_ = LoadEncoderSettings(paths_.ConfigIniForReading()); }

bool CConverterApp::SaveSettings() const { return SaveEncoderSettings(settings_, paths_.ConfigIniForWriting()); }

}  // namespace quaverly
