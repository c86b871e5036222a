/*
 * Computes the MusicBrainz disc ID and lookup string from a CDInfo already in memory. Both public
 * functions go through Put, which has ReadAudioToc check and convert the track table and then
 * hands the result to libdiscid. The handle is freed on return, so the text is copied into a
 * std::string first.
 */
#include "cd/MusicBrainzDiscId.h"

#include <discid/discid.h>

#include <memory>

#include "cd/CDInfo.h"

namespace quaverly::cd {
namespace {

constexpr int32_t kPregap = 150;  // sectors before LBA 0; MusicBrainz counts them

struct DiscIdDeleter {
  void operator()(DiscId* d) const { discid_free(d); }
};

// The audio session as libdiscid wants it: offsets[0] the lead-out,
// offsets[n] the start of track n.
struct AudioToc {
  int first = 0;
  int last = 0;
  int offsets[100] = {};
};

ResultOf<AudioToc> ReadAudioToc(const CDInfo& disc) {
  const int count = disc.trackCount;
  // Entry tracks[count] is read below as the lead-out, so the count must stay under kMaxEntries.
  if (count < 1 || count >= CDInfo::kMaxEntries) return Result::Error("the disc has no table of contents");
  // Walks back from the end so that trailing data tracks drop out; -1 means no audio track.
  int lastAudio = count - 1;
  while (lastAudio >= 0 && !disc.IsAudioTrack(disc.tracks[lastAudio].trackNumber)) --lastAudio;
  if (lastAudio < 0) return Result::Error("the disc has no audio track");
  AudioToc toc;
  toc.first = disc.tracks[0].trackNumber;
  toc.last = disc.tracks[lastAudio].trackNumber;
  // Last minus first must equal the index distance: tracks 1 to 12 need lastAudio 11. This also
  // keeps the offsets index within 1..99.
  if (toc.first < 1 || toc.last > 99 || toc.last < toc.first || toc.last - toc.first != lastAudio)
    return Result::Error("the table of contents is not in order");
  for (int i = 0; i <= lastAudio; ++i) toc.offsets[toc.first + i] = disc.tracks[i].startSector + kPregap;
  // A data session after the audio one ends the audio a session gap early.
  toc.offsets[0] = lastAudio == count - 1 ? disc.tracks[count].startSector + kPregap
                                          : disc.tracks[lastAudio + 1].startSector + kPregap - CDInfo::kSessionGap;
  return toc;
}

ResultOf<std::unique_ptr<DiscId, DiscIdDeleter>> Put(const CDInfo& disc) {
  auto toc = ReadAudioToc(disc);
  if (!toc) return toc.status();
  std::unique_ptr<DiscId, DiscIdDeleter> id(discid_new());
  if (!id) return Result::Error("out of memory");
  if (!discid_put(id.get(), toc->first, toc->last, toc->offsets)) return Result::Error(discid_get_error_msg(id.get()));
  return id;
}

}  // namespace

ResultOf<std::string> MusicBrainzDiscId(const CDInfo& disc) {
  auto id = Put(disc);
  if (!id) return id.status();
  return std::string(discid_get_id(id->get()));
}

ResultOf<std::string> MusicBrainzToc(const CDInfo& disc) {
  auto id = Put(disc);
  if (!id) return id.status();
  std::string toc = discid_get_toc_string(id->get());
  // A plus stands for a space in a URL query value.
  for (char& c : toc)
    if (c == ' ') c = '+';
  return toc;
}

}  // namespace quaverly::cd
