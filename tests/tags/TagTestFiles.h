// Tagged media files made by independent tools, and what an independent
// reader finds in them.
#pragma once
#include <map>
#include <string>

namespace quaverly::test {

// Tags of this set: title, artist, album, year, track, genre, comment.
struct ToolTags {
  std::string title, artist, album, year, track, genre, comment;
};

// A stereo 44,100 Hz tone of `seconds` as WAV at `path`.
void MakeToneWav(const std::string& path, double seconds);

// lame --tt --ta --tl --ty --tn --tg --tc; false when lame fails.
bool MakeLameMp3(const std::string& path, double seconds, const ToolTags& tags);
// ffmpeg -metadata (wmav2 at 128 kbit/s); ffmpeg writes the year as "year".
bool MakeFfmpegWmaWith(const std::string& path, double seconds, const ToolTags& tags);
// oggenc -t -a -l -c -N -d -G (only the texts that are not empty).
// `serial` 0 leaves the stream serial number to oggenc (which seeds it from
// the clock, so two runs in one second may share it).
bool MakeOggencOgg(const std::string& path, double seconds, const ToolTags& tags, int serial = 0);
// Two Ogg streams back to back: a file with two comment blocks.
bool MakeChainedOgg(const std::string& path, const ToolTags& first, const ToolTags& second);

// Format and stream tags as ffprobe shows them, keys in lower case.
std::map<std::string, std::string> ProbeTags(const std::string& path);
// One ffprobe entry ("format=duration", "stream=bit_rate") of the first
// audio stream; empty when missing.
std::string ProbeValue(const std::string& path, const std::string& entry);

}  // namespace quaverly::test
