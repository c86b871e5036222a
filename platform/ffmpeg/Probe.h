// What FFmpeg's demuxer says of a file: for the formats no tag library reads.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace quaverly::ffmpeg {

struct ProbedFile {
  int64_t duration100ns = 0;  // 0 when the container does not say
  int bitrateKbps = 0;        // of the whole file
  int channels = 0;           // of the best audio stream
  int sampleRate = 0;
  int bitsPerSample = 0;
  // Container tags, then the audio stream's where the container lacks them;
  // names in lower case ("title", "artist", "track", "date" ...).
  std::map<std::string, std::string> tags;
};

// Nothing when FFmpeg cannot open the file or it holds no audio stream.
std::optional<ProbedFile> ProbeFile(const std::string& path);

}  // namespace quaverly::ffmpeg
