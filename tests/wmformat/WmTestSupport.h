#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quaverly::test {

// Everything the sync reader delivers for `path` (stereo items), and its rate.
struct Decoded {
  bool ok = false;
  uint32_t rate = 0;
  std::vector<int16_t> items;
};
Decoded DecodeAll(const std::string& path);

// Encodes interleaved 16-bit PCM to a WMA file with the shared encoder.
bool EncodeWma(const std::string& path, const std::vector<int16_t>& items, int rate, int channels,
               uint32_t bitsPerSecond = 128000);

// The lag (in frames, within +-maxLag) at which channel `channel` of
// `decoded` best matches `source` over the first `frames` frames.
int BestLag(const std::vector<int16_t>& source, int sourceChannels, const std::vector<int16_t>& decoded,
            int decodedChannels, int channel, int frames, int maxLag);

// Runs the ffmpeg program with `args`; false when it is missing or fails.
bool RunFfmpeg(const std::vector<std::string>& args);

// A WMA file made by ffmpeg (wmav2 at 128 kbit/s) from a sine, with title,
// artist, album, year, genre, track and comment.
bool MakeFfmpegWma(const std::string& path, double seconds, int rate, int channels);

// Marks an existing WMA file as protected content by editing its header.
enum class Protection { kContentEncryption, kExtendedContentEncryption, kAdvancedInHeaderExtension, kEncryptedStream };
bool ProtectWma(const std::string& path, Protection how);

// Zeroes the play duration of a WMA file, as a live capture has it: the
// file then has no "Duration".
bool ClearWmaDuration(const std::string& path);

}  // namespace quaverly::test
