/*
 * Supplies the base stream's fallback answers, those of a stream that cannot open, seek or deliver
 * data, and picks a reader class from a file's extension.
 */
#include "streams/SndStream.h"

#include "common/Text.h"
#include "streams/SndStreamWav.h"
#include "streams/SndStreamWinAmp.h"
#include "streams/SndStreamWma.h"

namespace quaverly::streams {

bool ISndStream::OpenStream(const std::filesystem::path&) { return false; }
int ISndStream::CloseStream() { return 0; }
int64_t ISndStream::Seek(int64_t, int) { return -1; }
uint32_t ISndStream::Read(uint8_t*, uint32_t) { return 0; }
int64_t ISndStream::GetTotalTime() { return 0; }
int64_t ISndStream::GetCurrentTime() { return 0; }

std::unique_ptr<ISndStream> CreateSndStream(const std::filesystem::path& path, const SndStreamEnvironment& environment) {
  // Only the file name is searched, so a dot in a folder name does not count. "Song.WAV" gives
  // "wav"; a name without a dot goes to the plug-in reader.
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : AsciiLower(name.substr(dot + 1));
  if (extension == "wav") return std::make_unique<ISndStreamWAV>(environment);
  if (extension == "wma") return std::make_unique<ISndStreamWMA>(environment);
  // mp3, mp2, ogg and the rest are left to input plug-ins.
  return std::make_unique<ISndStreamWinAmp>(environment);
}

}  // namespace quaverly::streams
