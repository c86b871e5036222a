#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/WavFixture.h"

namespace quaverly::test {

// One MPEG audio layer III frame header, as found in a file.
struct Mp3Frame {
  int version = 0;  // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
  int bitrate = 0;  // kbit/s
  int sampleRate = 0;
  int mode = 0;  // 0 stereo, 1 joint, 2 dual, 3 mono
  bool crc = false, priv = false, copyright = false, original = false;
  int emphasis = 0;
  int mainDataBegin = 0;  // bit-reservoir back pointer from the side information
  bool infoTag = false;   // a "Xing" or "Info" header frame
};

// Every frame of an MP3 file (after an ID3v2 tag); stops at the first
// byte that is not a frame header.
std::vector<Mp3Frame> ReadMp3Frames(const std::string& path);

// The file decoded to 16-bit PCM by ffmpeg (an independent decoder).
WavContent DecodeWithFfmpeg(const std::string& mp3Path);

// Signal-to-noise ratio of `decoded` against `reference` in dB, over the
// common length.
double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded);

}  // namespace quaverly::test
