#include "app/ConverterApp.h"

#include "app/CommandLine.h"

namespace quaverly {

CConverterApp::CConverterApp(AppPaths paths, const std::vector<std::string>& fileArgs)
    : paths_(std::move(paths)), profile_(paths_.ProfileFile()) {
  commandLineFiles_ = ParseCommandLineFiles(fileArgs);
  hasCommandLineFiles_ = !fileArgs.empty();
  LoadSettings();
}

void CConverterApp::LoadSettings() { settings_ = LoadEncoderSettings(paths_.ConfigIniForReading()); }

bool CConverterApp::SaveSettings() const { return SaveEncoderSettings(settings_, paths_.ConfigIniForWriting()); }

}  // namespace quaverly
