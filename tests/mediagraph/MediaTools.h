#pragma once
// Test media made by ffmpeg, and what ffmpeg/ffprobe make of our output.
#include <cstdint>
#include <string>
#include <vector>

namespace quaverly::test {

// Runs ffmpeg quietly with `args` (overwriting); true on success.
bool Ffmpeg(const std::vector<std::string>& args);
// A tone of `seconds` as FLAC with the given sample format ("s16", "s32") and channels.
bool MakeFlac(const std::string& path, double seconds, int rate, int channels, const std::string& sampleFormat);
// A test pattern with a 440 Hz tone (44.1 kHz mono); with `secondAudio` a
// second, 880 Hz stream at 22.05 kHz; without `audio` no sound at all.
bool MakeVideo(const std::string& path, double seconds, bool audio = true, bool secondAudio = false);
// ffmpeg's decode of a file's first audio stream as raw little-endian samples ("s16le", "s24le").
std::string DecodeRaw(const std::string& path, const std::string& format);
// "key=value" lines of ffprobe for the streams of a file.
std::string ProbeStreams(const std::string& path);
// ffprobe's name of the container ("mp3", "wav"), without a line end.
std::string ProbeFormat(const std::string& path);

struct RiffWave {
  bool valid = false;
  uint16_t formatTag = 0, channels = 0, bits = 0;
  uint32_t sampleRate = 0;
  std::vector<uint8_t> fmt;
  std::string data;
};
// Reads a RIFF WAVE file, checking that its sizes agree with the file.
RiffWave ReadRiffWave(const std::string& path);

}  // namespace quaverly::test
