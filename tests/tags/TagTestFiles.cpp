/*
 * Builds tagged sample files by running lame, ffmpeg and oggenc, and reads tags and values back by
 * parsing ffprobe's text output. The tagged-file makers report failure through their bool result;
 * the two ffprobe readers have no such signal and return whatever could be parsed, possibly
 * nothing. The lame and oggenc makers first write a WAV next to the target and leave it there.
 */
#include "TagTestFiles.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "WmTestSupport.h"
#include "support/Process.h"
#include "support/WavFixture.h"

namespace quaverly::test {

void MakeToneWav(const std::string& path, double seconds) {
  // The frame count is cut to a whole number: 0.5 seconds give 22050 frames.
  WriteWav(path, 44100, 2, MakeTone(44100, 2, static_cast<int64_t>(seconds * 44100)));
}

bool MakeLameMp3(const std::string& path, double seconds, const ToolTags& tags) {
  const std::string wav = path + ".wav";
  MakeToneWav(wav, seconds);
  return RunProgram({"lame", "--quiet", "-b", "128", "--tt", tags.title, "--ta", tags.artist, "--tl", tags.album, "--ty",
                     tags.year, "--tn", tags.track, "--tg", tags.genre, "--tc", tags.comment, wav, path})
             .exitCode == 0;
}

bool MakeFfmpegWmaWith(const std::string& path, double seconds, const ToolTags& tags) {
  return RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds),
                    "-ac", "2", "-c:a", "wmav2", "-b:a", "128k", "-metadata", "title=" + tags.title, "-metadata",
                    "artist=" + tags.artist, "-metadata", "album=" + tags.album, "-metadata", "year=" + tags.year,
                    "-metadata", "genre=" + tags.genre, "-metadata", "track=" + tags.track, "-metadata",
                    "comment=" + tags.comment, path});
}

bool MakeOggencOgg(const std::string& path, double seconds, const ToolTags& tags, int serial) {
  const std::string wav = path + ".wav";
  MakeToneWav(wav, seconds);
  std::vector<std::string> argv = {"oggenc", "--quiet", "-o", path};
  // oggenc wants -c as NAME=value. An empty comment stays empty instead of becoming a bare
  // COMMENT=, so the loop leaves it out.
  const std::pair<const char*, std::string> options[] = {
      {"-t", tags.title}, {"-a", tags.artist}, {"-l", tags.album}, {"-c", tags.comment.empty() ? "" : "COMMENT=" + tags.comment},
      {"-N", tags.track}, {"-d", tags.year}, {"-G", tags.genre}};
  for (const auto& [option, value] : options) {
    if (value.empty()) continue;
    argv.push_back(option);
    argv.push_back(value);
  }
  if (serial != 0) {
    argv.push_back("--serial");
    argv.push_back(std::to_string(serial));
  }
  argv.push_back(wav);
  return RunProgram(argv).exitCode == 0;
}

bool MakeChainedOgg(const std::string& path, const ToolTags& first, const ToolTags& second) {
  // Links of a chain need their own serial numbers.
  if (!MakeOggencOgg(path + ".1.ogg", 1.0, first, 1) || !MakeOggencOgg(path + ".2.ogg", 1.0, second, 2)) return false;
  std::ofstream out(path, std::ios::binary);
  // The parts are joined byte for byte. Inserting a buffer that yields no bytes sets the stream's
  // failbit, so a missing or empty part makes the result false.
  for (const std::string& part : {path + ".1.ogg", path + ".2.ogg"}) out << std::ifstream(part, std::ios::binary).rdbuf();
  return static_cast<bool>(out.flush());
}

std::map<std::string, std::string> ProbeTags(const std::string& path) {
  const ProcessResult r = RunProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags:stream_tags", "-of",
                                      "default=noprint_wrappers=1", path});
  std::map<std::string, std::string> tags;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("TAG:", 0) != 0) continue;
    // The first equals sign ends the key, so values may hold more: TAG:TITLE=A=B gives title and
    // A=B.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(4, eq - 4);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    // A key found for both the container and a stream keeps the value printed last.
    tags[key] = line.substr(eq + 1);
  }
  return tags;
}

// With nokey=1 ffprobe prints the bare value and a line end, which the loop removes.
std::string ProbeValue(const std::string& path, const std::string& entry) {
  std::string value = RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", entry, "-of",
                                  "default=noprint_wrappers=1:nokey=1", path})
                          .out;
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

}  // namespace quaverly::test
