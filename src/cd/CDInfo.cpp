/*
 * Turns the active drive's table of contents into an album record: track positions and kinds,
 * lengths, two identifiers and placeholder texts. ReadToc has to run first, since it fills
 * `tracks` and `trackCount`, from which the range and identifier methods compute their results.
 * ReadCDInfo then sets the disc identifier, resets the texts and lets an album source fill them.
 * The range queries look a track up by its number, while TrackArtist takes an array index.
 */
#include "cd/CDInfo.h"

#include <cstdio>

#include "cd/CdLayer.h"
#include "common/PrivateProfile.h"
#include "tags/Genres.h"

namespace quaverly::cd {
namespace {

constexpr const char* kNoArtist = "无艺术家";
constexpr const char* kNoTitle = "无标题";
constexpr const char* kAudioTrack = "音频轨道";
constexpr const char* kDataTrack = "数据轨道";
constexpr uint8_t kLeadOut = 0xAA;

std::string TrackTitle(const char* kind, int number) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %02d", kind, number);
  return text;
}

// Position p (sectors from MSF 0) as minutes << 16 | seconds << 8 | frames.
uint32_t PackedMsf(int32_t p) {
  // 4500 is 60 seconds of 75 frames. For p = 4727 the fields are 1, 63 % 60 = 3 and 2, giving
  // 0x010302.
  const auto u = static_cast<uint32_t>(p);
  return ((u / 4500) << 16) + (((u / 75) % 60) << 8) + (u % 75);
}

int DigitSum(int32_t n) {
  int sum = 0;
  for (; n > 0; n /= 10) sum += n % 10;
  return sum;
}

}  // namespace

CDInfo::CDInfo(std::filesystem::path iniFile) : iniFile_(std::move(iniFile)) { Init(); }

void CDInfo::Init() {
  // Slots beyond the disc's tracks get a title too; the next loop then overwrites the real tracks
  // by their data bit, which needs the flags from ReadToc. In the constructor `trackCount` is
  // still 0, so only this loop has an effect.
  for (int i = 0; i < kMaxEntries; ++i) tracks[i].title = TrackTitle(kAudioTrack, i + 1);
  for (int i = 0; i < trackCount && i < kMaxEntries; ++i)
    tracks[i].title = TrackTitle(IsAudioTrack(i + 1) ? kAudioTrack : kDataTrack, i + 1);
  for (CDInfoTrack& t : tracks) t.extendedTitle.clear();
  artist = kNoArtist;
  title = kNoTitle;
  year.clear();
  extendedData.clear();
  genre = kUnknownGenre;
  categoryIndex = -1;
  category.clear();
  revision = 0;
  submittedVia.clear();
  fromCdText = false;
  ClearCredits();
}

void CDInfo::ClearCredits() {
  for (CDInfoTrack& t : tracks) {
    t.artist.clear();
    t.musicBrainzArtistId.clear();
    t.musicBrainzReleaseTrackId.clear();
    t.musicBrainzRecordingId.clear();
  }
  date.clear();
  discNumber = discCount = 0;
  musicBrainzReleaseId.clear();
  musicBrainzReleaseGroupId.clear();
  musicBrainzArtistId.clear();
}

const std::string& CDInfo::TrackArtist(int index) const {
  const bool own = index >= 0 && index < kMaxEntries && !tracks[index].artist.empty();
  return own ? tracks[index].artist : artist;
}

Result CDInfo::ReadToc() {
  log_ = ModuleLog(ReadProfileInt(iniFile_, "Debug", "DebugCDInfo", log_.enabled() ? 1 : 0) != 0);
  QV_DEBUG(log_, "Entering CDInfo::ReadToc()");
  Result result = CR_ReadToc();
  const int n = CR_GetNumTocEntries();
  // Index n is included because that entry is the lead-out, whose start marks the end of the last
  // track.
  for (int i = 0; i <= n && i < kMaxEntries; ++i) {
    const TocEntry e = CR_GetTocEntry(i);
    tracks[i].flags = e.btFlag;
    tracks[i].trackNumber = e.btTrackNumber;
    tracks[i].startSector = e.dwStartSector;
    QV_DEBUG(log_, "Track 0x%x, btFlags=0x%x, dwStartSector=%d", e.btTrackNumber, e.btFlag, e.dwStartSector);
  }
  trackCount = n;
  volumeId = CalculateVolumeID();
  char text[16];
  std::snprintf(text, sizeof text, "%X", volumeId);
  volumeIdText = text;
  QV_DEBUG(log_, "Volume ID is calculated, value is 0x%x", volumeId);
  QV_DEBUG(log_, "Leaving CDInfo::ReadToc()");
  return result;
}

uint32_t CDInfo::CalculateVolumeID() const {
  uint32_t sum = PackedMsf(tracks[0].startSector + 150);
  if (trackCount >= 2) sum += PackedMsf(tracks[1].startSector + 150);
  for (int i = 2; i < trackCount && i < kMaxEntries; ++i) {
    // The whole flag byte is compared here, not just the data bit as in GetEndSector. The second
    // track was added above whatever its flags.
    if (tracks[i].flags != tracks[i - 1].flags) break;
    sum += PackedMsf(tracks[i].startSector + 150);
  }
  // The lead-out goes in as a plain sector number, neither packed nor shifted by 150: a start of 0
  // and a lead-out of 225000 give 0x200 + 225000 = 0x370E8.
  if (trackCount < 2) sum += static_cast<uint32_t>(tracks[1].startSector);
  return sum;
}

bool CDInfo::ReadCDInfo(IAlbumInfoSource* known) {
  QV_DEBUG(log_, "Entering CDInfo::ReadCDInfo()");
  // Set before `known` is asked, so that the source finds the current identifier in the record;
  // Init leaves it alone.
  discId = CalculateDiscID();
  Init();
  return known && known->FillAlbumInfo(*this);
}

Result CDInfo::SetGenre(const std::string& name, GenreTable& genres) {
  QV_DEBUG(log_, "Entering CDInfo::SetGenre(%s)", name.c_str());
  Result saved;
  if (genres.FindByName(name) < 0) {
    genres.Add(GenreTable::kNoNumber, name, "misc");
    saved = genres.Save();
  }
  genre = name;
  QV_DEBUG(log_, "Leaving CDInfo::SetGenre(%s)", genre.c_str());
  return saved;
}

bool CDInfo::SetCategory(const std::string& text) {
  const int index = CddbCategoryIndex(text);
  // Qualified because the member of the same name hides the namespace function. On a refusal
  // `categoryIndex` keeps its old value.
  if (!quaverly::SetCategory(text, category, genre)) return false;
  categoryIndex = index;
  return true;
}

// Example: one track at sector 0 and a lead-out at 225000 lie at seconds 2 and 3002. The digit sum
// is 2 and the length 3000 (0xBB8), so the result is 0x020BB801.
uint32_t CDInfo::CalculateDiscID() {
  int digits = 0;
  int32_t total = 0;
  for (int i = 0; i < trackCount && i + 1 < kMaxEntries; ++i) {
    const int32_t s = (tracks[i].startSector + 150) / 75;
    digits += DigitSum(s);
    total += (tracks[i + 1].startSector + 150) / 75 - s;
  }
  // The end sector is inclusive, so 151 is one sector to reach the lead-out plus the 150 offset:
  // (224999 + 151) / 75 = 3002.
  discSeconds = (GetEndSector(trackCount) + 151) / 75;
  return (static_cast<uint32_t>(digits % 255) << 24) | (static_cast<uint32_t>(total) << 8) |
         static_cast<uint32_t>(trackCount & 0xFF);
}

bool CDInfo::IsAudioTrack(int track) const {
  for (int i = 0; i < trackCount && i < kMaxEntries; ++i)
    if (tracks[i].trackNumber == track && (tracks[i].flags & 0x04) == 0) return true;
  return false;
}

int32_t CDInfo::GetStartSector(int track) const {
  for (int i = 0; i < trackCount && i < kMaxEntries; ++i)
    if (tracks[i].trackNumber == track) return tracks[i].startSector;
  return -1;
}

int32_t CDInfo::GetEndSector(int track) const {
  for (int k = 1; k <= trackCount && k < kMaxEntries; ++k) {
    const CDInfoTrack& before = tracks[k - 1];
    if (before.trackNumber != track && before.trackNumber != kLeadOut) continue;
    const CDInfoTrack& next = tracks[k];
    // Only the data bit tells a new session: pre-emphasis and copy bits change from track to track.
    const bool sameKind = (before.flags & 0x04) == (next.flags & 0x04);
    // The first entry is exempt from the gap, so a leading data track followed by audio ends right
    // before the second track.
    if (k == 1 || sameKind || next.trackNumber == kLeadOut) return next.startSector - 1;
    // An audio session followed by a data session: the audio ends where the
    // first session's lead-out begins.
    QV_DEBUG(log_, "Correct end-sector of track %d for session lead-out time by %d sectors", k + 1, kSessionGap);
    return next.startSector - 1 - kSessionGap;
  }
  return -1;
}

int64_t CDInfo::GetTrackSize(int track) const {
  return int64_t{GetEndSector(track) - GetStartSector(track)} * 2352;
}

std::string SectorsText(int32_t sectors) {
  const auto x = static_cast<uint32_t>(sectors);
  char text[48];
  std::snprintf(text, sizeof text, "%u:%02u.%02u", x / 4500, (x % 4500) / 75, x % 75);
  return text;
}

std::string CDInfo::GetTrackDuration(int track) const {
  // The end sector belongs to the track, hence the + 1: sectors 0 to 224999 give 225000, shown as
  // 50:00.00.
  return SectorsText(GetEndSector(track) - GetStartSector(track) + 1);
}

}  // namespace quaverly::cd
