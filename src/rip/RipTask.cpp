/*
 * Turns the ticked tracks of a disc into rip tasks with sector range, tags and target path.
 * BuildRipTasks checks the format and folder first, then its add lambda completes each task: names
 * and tags, the optional split of the title, and last the path, which depends on the names.
 * NameValuesOf also feeds the side files' names, so both kinds of template see the same fields.
 * The format table ties an output format to its encoder and serves both lookups.
 */
#include "rip/RipTask.h"

#include "settings/EncoderSettings.h"
#include "cd/CDInfo.h"
#include "cd/MusicBrainzDiscId.h"
#include "cd/RipSettings.h"

namespace quaverly::rip {
namespace {

struct FormatEntry {
  int32_t format;
  int encoderType;
};
constexpr FormatEntry kFormats[] = {
    {kFormatWav, kEncoderWav}, {kFormatWma, kEncoderWma}, {kFormatMp3, kEncoderMp3}, {kFormatOgg, kEncoderOgg},
    {kFormatFlac, kEncoderFlac}, {kFormatOpus, kEncoderOpus}};

// The pointer refers to the static table and is null for an unknown format, which both callers
// turn into an error.
const FormatEntry* FindFormat(int32_t outputFormat) {
  for (const FormatEntry& f : kFormats)
    if (f.format == outputFormat) return &f;
  return nullptr;
}

// An empty text becomes no value, so a tag field without content is absent instead of blank.
std::optional<std::string> UnlessEmpty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

TagRecord AlbumTagsOf(const cd::CDInfo& disc, int index) {
  TagRecord tags;
  tags.albumArtist = disc.artist;
  // Disc 2 of 3 gives "2/3", disc 2 with a count of 0 gives "2", and disc number 0 assigns
  // nothing.
  if (disc.discNumber > 0)
    tags.disc = std::to_string(disc.discNumber) + (disc.discCount > 0 ? "/" + std::to_string(disc.discCount) : "");
  if (!disc.date.empty()) tags.date = disc.date;
  tags.musicBrainzAlbumId = UnlessEmpty(disc.musicBrainzReleaseId);
  if (tags.musicBrainzAlbumId) {
    // The disc id only beside the release it was looked up for.
    if (const auto discId = cd::MusicBrainzDiscId(disc)) tags.musicBrainzDiscId = *discId;
  }
  tags.musicBrainzReleaseGroupId = UnlessEmpty(disc.musicBrainzReleaseGroupId);
  tags.musicBrainzArtistId = UnlessEmpty(disc.musicBrainzArtistId);
  if (index < 0) return tags;  // the hidden track has no entry of its own
  const cd::CDInfoTrack& track = disc.tracks[index];
  // The track's own artist id replaces the disc's; without one the disc's stays.
  if (!track.musicBrainzArtistId.empty()) tags.musicBrainzArtistId = track.musicBrainzArtistId;
  tags.musicBrainzReleaseTrackId = UnlessEmpty(track.musicBrainzReleaseTrackId);
  tags.musicBrainzRecordingId = UnlessEmpty(track.musicBrainzRecordingId);
  return tags;
}

}  // namespace

ResultOf<int> EncoderTypeForOutputFormat(int32_t outputFormat) {
  if (const FormatEntry* f = FindFormat(outputFormat)) return f->encoderType;
  return Result::Error("Unknown output format " + std::to_string(outputFormat));
}

NameValues NameValuesOf(const RipTask& task) {
  NameValues v;
  v.artist = task.artist;
  v.album = task.album;
  v.trackNumber = task.trackNumber;
  v.title = task.title;
  v.discId = task.discId;
  v.volumeId = task.volumeId;
  v.trackCount = task.trackCount;
  v.year = task.year;
  v.genre = task.genre;
  v.albumArtist = task.albumArtist;
  return v;
}

ResultOf<std::vector<RipTask>> BuildRipTasks(const cd::CDInfo& disc, const std::set<int>& tickedTracks,
                                             cd::RipConfig& config, const std::filesystem::path& outputFolder,
                                             int32_t outputFormat, const RipNoteSink& note,
                                             int32_t hiddenTrackSectors) {
  const FormatEntry* format = FindFormat(outputFormat);
  if (!format) return Result::Error("Unknown output format " + std::to_string(outputFormat));
  std::string folder = outputFolder.string();
  if (folder.empty()) return Result::Error("No output folder for the ripped tracks");
  // Paths below are joined as plain strings, so the folder must end with a slash.
  if (folder.back() != '/') folder += '/';
  config.MP3OutputDir = folder;
  config.EncoderType = format->encoderType;

  std::vector<RipTask> tasks;
  // Searched over the whole disc, not the ticked tracks: with audio tracks 1 to 12 and a data
  // track 13 it is 12, even if only track 3 is ripped.
  int lastAudio = 0;
  for (int i = 0; i < disc.trackCount && i < cd::CDInfo::kMaxEntries - 1; ++i)
    if (disc.IsAudioTrack(disc.tracks[i].trackNumber)) lastAudio = disc.tracks[i].trackNumber;
  // `entry`: the track's entry in the disc's table, -1 for the hidden track.
  auto add = [&](int number, int entry, int32_t first, int32_t last, const std::string& title) {
    RipTask task;
    task.startSector = first;
    task.endSector = last;
    task.trackNumber = number;
    task.trackCount = disc.trackCount;
    task.lastAudioTrack = number == lastAudio;
    task.discId = disc.discId;
    task.volumeId = disc.volumeId;
    task.artist = disc.TrackArtist(entry);
    task.title = title;
    task.album = disc.title;
    task.year = disc.year;
    // Left unset when both artists match; SideFilePath then falls back to the track's artist.
    if (task.artist != disc.artist) task.albumArtist = disc.artist;
    task.albumTags = AlbumTagsOf(disc, entry);
    if (config.SplitTrackName) {
      // Set even when the names match, as the split can give the task another artist.
      task.albumArtist = disc.artist;
      SplitTrackName(title, static_cast<char>(config.SplitTrackChar), task.artist, task.title);
    }
    // Must follow the split, since the template is filled from the artist and title it sets.
    const ExpandedName name = ExpandNameTemplate(config.FileFormatString, NameValuesOf(task), config.RILC);
    if (name.cutBack && note)
      note("The name template \"" + config.FileFormatString + "\" reaches outside the output folder; track " +
           std::to_string(number) + " is kept inside " + folder);
    task.outputFolder = folder + name.folder;
    const std::string extension = FormatText(format->format);
    task.targetPath = folder + name.folder + FitFileName(name.name, extension) + "." + extension;
    task.targetKind = format->encoderType == kEncoderWav ? "wav" : "mp3";
    tasks.push_back(std::move(task));
  };
  // Added first so the tasks stay in disc order, on which PlanDiscImage relies when it takes the
  // end sector from the last task; 150 hidden sectors become 0 to 149.
  if (hiddenTrackSectors > 0 && tickedTracks.contains(0)) add(0, -1, 0, hiddenTrackSectors - 1, kHiddenTrackTitle);
  // Entry trackCount is the lead-out.
  for (int i = 0; i < disc.trackCount && i < cd::CDInfo::kMaxEntries - 1; ++i) {
    const int number = disc.tracks[i].trackNumber;
    if (!tickedTracks.contains(number)) continue;
    if (!disc.IsAudioTrack(number)) {
      if (note) note("Track " + std::to_string(number) + " is a data track and is not ripped");
      continue;
    }
    add(number, i, disc.GetStartSector(number), disc.GetEndSector(number), disc.tracks[i].title);
  }
  return tasks;
}

}  // namespace quaverly::rip
