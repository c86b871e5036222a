// The tracks to rip: one RipTask per ticked audio track, named by the
// ripping settings' template. Shared by the CD mode of the window and the CLI.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/Result.h"
#include "rip/NameTemplate.h"
#include "tags/TagRecord.h"

namespace quaverly::cd {
class CDInfo;
struct RipConfig;
}  // namespace quaverly::cd

namespace quaverly::rip {

struct RipTask {
  int32_t startSector = 0;
  int32_t endSector = 0;
  int trackNumber = 0;
  int trackCount = 0;  // tracks on the disc
  // The disc's last audio track (not the last track on an enhanced CD),
  // whose end AccurateRip leaves out.
  bool lastAudioTrack = false;
  uint32_t discId = 0;    // CD database identifier; the status log prints it "%08X"
  uint32_t volumeId = 0;  // CD-player identifier
  std::string title;
  std::string artist;
  std::string album;
  std::string year;
  std::string genre;
  std::string albumArtist;  // with track-name splitting or a track credited apart from the album
  // Tags beyond the texts above, for every target that holds tags: album
  // artist, disc n/m and the MusicBrainz ids.
  TagRecord albumTags;
  std::shared_ptr<const CoverArt> cover;  // the album's front cover, shared by the tasks
  std::filesystem::path outputFolder;  // output folder + the template's folder part
  // Output folder + folder part + name + "." + extension; the rip job sets
  // the extension of the encoder it uses.
  std::filesystem::path targetPath;
  std::string targetKind;  // "wav" for the WAV encoder, else "mp3"
  std::filesystem::path intermediateWav;  // when the rip goes through a WAV file
};

// The title of track 0, the audio before track 1.
inline constexpr const char* kHiddenTrackTitle = "音频轨道 00";

// The encoder numbers the output formats select (wav 0, wma 1, mp3 2, ogg 3).
inline constexpr int kEncoderMp3 = 0;
inline constexpr int kEncoderWma = 7;
inline constexpr int kEncoderWav = 10;
inline constexpr int kEncoderOgg = 12;
inline constexpr int kEncoderFlac = 15;
inline constexpr int kEncoderOpus = 16;

// The encoder number of an output format index; an error for any other index.
ResultOf<int> EncoderTypeForOutputFormat(int32_t outputFormat);

// The template values of a task.
NameValues NameValuesOf(const RipTask& task);

// Receives the notes of task building (a data track skipped, a template
// cut back to the output folder).
using RipNoteSink = std::function<void(const std::string&)>;

// One task per audio track of `disc` whose number is in `tickedTracks`, in
// disc order. Sets the configuration's output folder (`outputFolder` with a
// trailing "/") and its encoder number from `outputFormat`; names come from
// its FileFormatString, SplitTrackName, SplitTrackChar and RILC. A ticked
// data track is skipped with a note. With `hiddenTrackSectors` and 0 among
// the ticked tracks, the audio before track 1 (sectors 0 up to it) comes
// first as track 0. Fails for an empty output folder or an unknown format.
ResultOf<std::vector<RipTask>> BuildRipTasks(const cd::CDInfo& disc, const std::set<int>& tickedTracks,
                                             cd::RipConfig& config, const std::filesystem::path& outputFolder,
                                             int32_t outputFormat, const RipNoteSink& note,
                                             int32_t hiddenTrackSectors = 0);

}  // namespace quaverly::rip
