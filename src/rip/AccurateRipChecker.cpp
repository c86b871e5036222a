/*
 * Builds the function that checks a ripped track's two checksums against the AccurateRip entry of
 * its disc. Disc ids and track positions are worked out up front. The returned function fetches
 * the database answer on its first call and judges later tracks by the stored one.
 */
#include "rip/AccurateRipChecker.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "accuraterip/AccurateRip.h"
#include "cd/CDInfo.h"
#include "net/HttpClient.h"

namespace quaverly::rip {

namespace {

// Owned jointly by the copies of the checker function; the mutex covers both the fetch and the
// reading of the answer.
struct Lookup {
  accuraterip::DiscIds ids;
  std::string server;
  std::map<int, int> audioIndex;  // track number -> 0-based index among the audio tracks
  std::mutex mutex;
  std::optional<accuraterip::DatabaseAnswer> answer;
};

AccurateRipCheck::Kind KindOf(accuraterip::TrackVerdict::Kind kind) {
  switch (kind) {
    case accuraterip::TrackVerdict::kAccurate: return AccurateRipCheck::kAccurate;
    case accuraterip::TrackVerdict::kNotAccurate: return AccurateRipCheck::kNotAccurate;
    case accuraterip::TrackVerdict::kNotInDatabase: return AccurateRipCheck::kNotInDatabase;
    case accuraterip::TrackVerdict::kCouldNotCheck: break;
  }
  return AccurateRipCheck::kCouldNotCheck;
}

}  // namespace

std::string AccurateRipDiscId(const cd::CDInfo& disc) {
  const std::string path = accuraterip::DatabasePath(accuraterip::ComputeDiscIds(disc));
  // Without a slash, rfind gives npos and adding 1 wraps to 0, the start of the string. A dot
  // before the name, in a folder, is ignored below.
  const std::size_t name = path.rfind('/') + 1;
  const std::size_t dot = path.rfind('.');
  return path.substr(name, dot == std::string::npos || dot < name ? std::string::npos : dot - name);
}

AccurateRipChecker MakeAccurateRipChecker(const cd::CDInfo& disc, std::string server) {
  auto lookup = std::make_shared<Lookup>();
  lookup->ids = accuraterip::ComputeDiscIds(disc);
  lookup->server = std::move(server);
  int audio = 0;
  for (int i = 0; i < disc.trackCount && i < cd::CDInfo::kMaxEntries - 1; ++i) {
    const int number = disc.tracks[i].trackNumber;
    // Only audio tracks advance the index: a data track 1 followed by audio tracks 2 and 3 gives 2
    // -> 0 and 3 -> 1.
    if (disc.IsAudioTrack(number)) lookup->audioIndex[number] = audio++;
  }
  return [lookup](int trackNumber, uint32_t v1, uint32_t v2, std::stop_token stop) {
    std::lock_guard lock(lookup->mutex);
    if (!lookup->answer) {
      net::HttpClient http({}, stop);
      // Stored whatever the outcome, so a failed lookup is not repeated for the next track.
      lookup->answer = accuraterip::LookUp(http, lookup->server, lookup->ids, stop);
    }
    const auto index = lookup->audioIndex.find(trackNumber);
    if (index == lookup->audioIndex.end()) return AccurateRipCheck{AccurateRipCheck::kCouldNotCheck, "could not be checked (not an audio track)"};
    const accuraterip::TrackVerdict verdict = accuraterip::CheckTrack(*lookup->answer, index->second, v1, v2);
    return AccurateRipCheck{KindOf(verdict.kind), accuraterip::VerdictText(verdict)};
  };
}

}  // namespace quaverly::rip
