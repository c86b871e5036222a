#include "streams/SndStreamWinAmp.h"

#include "common/DebugLog.h"
#include "common/PrivateProfile.h"

namespace quaverly::streams {

ISndStreamWinAmp::ISndStreamWinAmp(SndStreamEnvironment environment) : ISndStream(std::move(environment)) {
  extension_ = "wav";
  if (!environment_.settingsFile.empty())
    logLevel_ = ReadProfileInt(environment_.settingsFile, "Debug", "DebugISndStreamWinAmp", 0);
}

bool ISndStreamWinAmp::OpenStream(const std::filesystem::path& path) {
  fileName_ = path;
  bufferSize_ = kBufferSize;
  const ModuleLog openLog(logLevel_ == 2);
  // Nothing ever fills the plug-in table, so no plug-in takes the file.
  QV_DEBUG(openLog, "ISndStreamWinAmp::OpenStream Failed, no proper plugin found!");
  return false;
}

}  // namespace quaverly::streams
