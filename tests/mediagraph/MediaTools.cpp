/*
 * Makes test media with ffmpeg and reads back what the graphs produce. The makers build an
 * argument list and pass it to Ffmpeg, which reports only success; the decode and probe helpers
 * start their program directly because they need its standard output. ReadRiffWave uses no outside
 * program and parses the bytes itself, so wrong chunk sizes in a written file show up as an
 * invalid result.
 */
#include "mediagraph/MediaTools.h"

#include <cstring>

#include "support/Process.h"
#include "support/TempDir.h"

namespace quaverly::test {

bool Ffmpeg(const std::vector<std::string>& args) {
  // With -nostdin ffmpeg does not read the terminal, and -y lets it overwrite without asking.
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv).exitCode == 0;
}

// Mixes the tone with quiet pink noise. The fixed seed gives the same noise on each run, and a
// channel count other than 1 or 2 gives 5.1.
bool MakeFlac(const std::string& path, double seconds, int rate, int channels, const std::string& sampleFormat) {
  const std::string tone = "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds);
  const std::string noise = "anoisesrc=color=pink:amplitude=0.1:seed=7:sample_rate=" + std::to_string(rate) +
                            ":duration=" + std::to_string(seconds);
  return Ffmpeg({"-f", "lavfi", "-i", tone, "-f", "lavfi", "-i", noise, "-filter_complex",
                 "[0][1]amix=inputs=2,aformat=channel_layouts=" + std::string(channels == 1 ? "mono" : channels == 2 ? "stereo" : "5.1"),
                 "-sample_fmt", sampleFormat, "-c:a", "flac", path});
}

bool MakeVideo(const std::string& path, double seconds, bool audio, bool secondAudio) {
  const std::string d = std::to_string(seconds);
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + d};
  if (audio) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + d});
  if (audio && secondAudio)
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=880:sample_rate=22050:duration=" + d});
  // Explicit maps are needed, since ffmpeg by default picks only one audio stream and would drop
  // the second. Input 2 exists only when both flags are set.
  args.insert(args.end(), {"-map", "0"});
  if (audio) args.insert(args.end(), {"-map", "1"});
  if (audio && secondAudio) args.insert(args.end(), {"-map", "2"});
  args.insert(args.end(), {"-c:v", "mpeg4", "-c:a", "aac", path});
  return Ffmpeg(args);
}

std::string DecodeRaw(const std::string& path, const std::string& format) {
  const auto r = RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-map", "0:a:0", "-f", format, "-"});
  // A failed decode gives an empty string, so callers should check for that before comparing.
  return r.exitCode == 0 ? r.out : std::string();
}

std::string ProbeStreams(const std::string& path) {
  return RunProgram({"ffprobe", "-v", "error", "-show_entries",
                     "stream=codec_type,codec_name,sample_rate,channels,bit_rate,width,height", "-of", "default=nw=1",
                     path})
      .out;
}

std::string ProbeFormat(const std::string& path) {
  std::string name =
      RunProgram({"ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "default=nw=1:nk=1", path}).out;
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

RiffWave ReadRiffWave(const std::string& path) {
  RiffWave w;
  const std::string file = ReadTextFile(path);
  // Does no bounds check of its own; the callers make sure that four bytes are there.
  auto u32 = [&file](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, file.data() + at, 4);
    return v;
  };
  if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0) return w;
  // The RIFF size leaves out the first 8 bytes, so a 44-byte file must say 36.
  if (u32(4) + 8 != file.size()) return w;
  bool haveFmt = false, haveData = false;
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t size = u32(at + 4);
    if (at + 8 + size > file.size()) return w;
    // The fields below reach up to byte 16; a shorter fmt chunk is passed over and the result
    // stays invalid.
    if (file.compare(at, 4, "fmt ") == 0 && size >= 16) {
      w.fmt.assign(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(at + 8 + size));
      std::memcpy(&w.formatTag, &w.fmt[0], 2);
      std::memcpy(&w.channels, &w.fmt[2], 2);
      std::memcpy(&w.sampleRate, &w.fmt[4], 4);
      std::memcpy(&w.bits, &w.fmt[14], 2);
      haveFmt = true;
    } else if (file.compare(at, 4, "data") == 0) {
      w.data = file.substr(at + 8, size);
      haveData = true;
    }
    // Chunks are padded to an even length and the size does not count the pad byte: a size of 5
    // moves on by 14.
    at += 8 + size + size % 2;
  }
  // Only a walk that reaches the end with both chunks found is valid; the early returns leave it
  // false, even if some fields are already filled.
  w.valid = haveFmt && haveData;
  return w;
}

}  // namespace quaverly::test
