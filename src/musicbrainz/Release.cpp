/*
 * Turns the JSON text of a disc lookup into a sorted list of releases and copies a chosen one into
 * a disc record. ReadDiscIdAnswer checks the nesting, parses, and walks the tree through helper
 * functions that share one Fields object. A field of the wrong type raises the flag behind that
 * object while reading goes on with an empty value, and the flag is tested once at the end.
 * FillDisc writes the texts and finishes with FillCredits, which can also run alone to leave
 * existing texts in place.
 */
#include "musicbrainz/Release.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "cd/CDInfo.h"
#include "net/HttpClient.h"

namespace quaverly::musicbrainz {
namespace {

using nlohmann::json;

constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxReleases = 100;

// Deeper nesting than any real answer has is refused before parsing.
bool NestingWithin(std::string_view text, int limit) {
  // Only brackets outside strings count: {"a":"[["} reaches depth 1. Matching the kinds of
  // brackets is left to the parser, since this scan only bounds the depth.
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      // The limit itself is allowed: with 32, the 33rd open bracket is refused.
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

// Reads fields of an object; a field that is there with the wrong type
// marks the whole answer bad.
class Fields {
 public:
  // The flag belongs to the caller and must outlive this object. It is only ever raised here, so
  // one bad field stays on record however many good ones follow.
  explicit Fields(bool& bad) : bad_(bad) {}

  const json* Get(const json& object, const char* key, json::value_t type) {
    if (!object.is_object()) {
      bad_ = true;
      return nullptr;
    }
    const auto it = object.find(key);
    // A missing field and an explicit null are both plain absence and do not mark the answer bad.
    if (it == object.end() || it->is_null()) return nullptr;
    // The library stores non-negative integers under a separate unsigned type, so comparing types
    // alone would refuse an ordinary count such as 12. Fractions still fail.
    const bool fits = it->type() == type || (type == json::value_t::number_integer && it->is_number_integer());
    if (!fits) {
      bad_ = true;
      return nullptr;
    }
    return &*it;
  }
  std::string Text(const json& object, const char* key) {
    const json* v = Get(object, key, json::value_t::string);
    return v ? v->get<std::string>() : std::string();
  }
  std::optional<long long> Number(const json& object, const char* key) {
    const json* v = Get(object, key, json::value_t::number_integer);
    if (!v) return std::nullopt;
    return v->get<long long>();
  }
  const json* Array(const json& object, const char* key) { return Get(object, key, json::value_t::array); }
  const json* Object(const json& object, const char* key) { return Get(object, key, json::value_t::object); }
  std::string Id(const json& object, const char* key) {
    std::string id = Text(object, key);
    // The malformed id is still returned; the raised flag is what rejects the answer.
    if (!id.empty() && !IsMbid(id)) bad_ = true;
    return id;
  }

  // An artist credit: names joined by their join phrases, and the ids.
  std::string Credit(const json& object, std::vector<std::string>* ids) {
    const json* credit = Array(object, "artist-credit");
    std::string text;
    if (!credit) return text;
    for (const json& part : *credit) {
      const std::string name = Text(part, "name");
      const json* artist = Object(part, "artist");
      // The name as credited wins, and the artist's own name fills in when it is empty. Parts "A"
      // with join phrase " feat. " and "B" give "A feat. B".
      text += name.empty() && artist ? Text(*artist, "name") : name;
      text += Text(part, "joinphrase");
      if (artist && ids)
        if (std::string id = Id(*artist, "id"); !id.empty()) ids->push_back(std::move(id));
    }
    return text;
  }

 private:
  bool& bad_;
};

std::vector<Track> ReadTracks(Fields& f, const json& medium, bool withIds) {
  std::vector<Track> tracks;
  const json* list = f.Array(medium, "tracks");
  if (!list) return tracks;
  for (const json& t : *list) {
    // Tracks beyond this bound are dropped without marking the answer bad.
    if (tracks.size() >= cd::CDInfo::kMaxEntries - 1) break;
    Track track;
    track.title = f.Text(t, "title");
    // Releases carry ids and structured credits, while a CD stub has its artist as a plain string;
    // reading one in the other's form would lose the artist.
    if (withIds) {
      track.trackId = f.Id(t, "id");
      track.artist = f.Credit(t, &track.artistIds);
      if (const json* recording = f.Object(t, "recording")) {
        track.recordingId = f.Id(*recording, "id");
        if (track.title.empty()) track.title = f.Text(*recording, "title");
      }
    } else {
      track.artist = f.Text(t, "artist");
    }
    tracks.push_back(std::move(track));
  }
  return tracks;
}

bool CarriesDisc(Fields& f, const json& medium, std::string_view discId) {
  const json* discs = f.Array(medium, "discs");
  if (!discs) return false;
  for (const json& d : *discs)
    if (f.Text(d, "id") == discId) return true;
  return false;
}

std::optional<Release> ReadRelease(Fields& f, const json& r, std::string_view discId, int trackCount) {
  const json* media = f.Array(r, "media");
  if (!media) return std::nullopt;
  const json* chosen = nullptr;
  // The disc id is tried on every medium before any track count. In a two-disc set with 12 tracks
  // on each, the second medium is chosen if it carries the id, although the first has the right
  // count too.
  for (const json& m : *media)
    if (CarriesDisc(f, m, discId)) {
      chosen = &m;
      break;
    }
  if (!chosen)
    for (const json& m : *media)
      if (f.Number(m, "track-count").value_or(-1) == trackCount) {
        chosen = &m;
        break;
      }
  // A release with no fitting medium is left out and not treated as an error; the answer fails
  // only if no release remains.
  if (!chosen) return std::nullopt;

  Release release;
  release.id = f.Id(r, "id");
  if (release.id.empty()) return std::nullopt;
  release.title = f.Text(r, "title");
  release.artist = f.Credit(r, &release.artistIds);
  release.date = f.Text(r, "date");
  release.country = f.Text(r, "country");
  release.barcode = f.Text(r, "barcode");
  if (const json* labels = f.Array(r, "label-info"); labels && !labels->empty()) {
    const json& first = labels->front();
    release.catalogNumber = f.Text(first, "catalog-number");
    if (const json* label = f.Object(first, "label")) release.label = f.Text(*label, "name");
  }
  if (const json* group = f.Object(r, "release-group")) {
    release.releaseGroupId = f.Id(*group, "id");
    if (const json* genres = f.Array(*group, "genres")) {
      // Starting below zero lets a genre with no votes win when nothing better follows. The strict
      // comparison keeps the first of equals: counts 3, 5, 5 pick the second entry.
      long long best = -1;
      for (const json& g : *genres)
        if (const long long votes = f.Number(g, "count").value_or(0); votes > best) {
          best = votes;
          release.genre = f.Text(g, "name");
        }
    }
  }
  release.format = f.Text(*chosen, "format");
  // Clamping happens in long long, before the narrowing to int. A missing position counts as disc
  // 1.
  release.discNumber = static_cast<int>(std::clamp(f.Number(*chosen, "position").value_or(1), 1LL, 999LL));
  // The count is not allowed to fall below the number: position 3 in a list of two media gives
  // disc 3 of 3.
  release.discCount = std::max(release.discNumber, static_cast<int>(std::min<std::size_t>(media->size(), 999)));
  release.tracks = ReadTracks(f, *chosen, true);
  return release;
}

}  // namespace

bool IsMbid(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Only lower-case hex passes, so the same id in capitals is refused.
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

ResultOf<Answer> ReadDiscIdAnswer(std::string_view text, std::string_view discId, int trackCount) {
  if (!NestingWithin(text, kMaxDepth)) return Result::Error(net::kInvalidAnswerText);
  // Without exceptions: a parse error (bad syntax, bytes that are not
  // UTF-8) gives a discarded value.
  const json root = json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) return Result::Error(net::kInvalidAnswerText);

  bool bad = false;
  Fields f(bad);
  Answer answer;
  // An empty "releases" list still takes this branch; it yields no release and ends as an invalid
  // answer, not as a stub.
  if (const json* releases = f.Array(root, "releases")) {
    for (const json& r : *releases) {
      // Counts accepted releases only; those without a fitting medium do not use up the limit.
      if (answer.releases.size() >= kMaxReleases) break;
      if (auto release = ReadRelease(f, r, discId, trackCount)) answer.releases.push_back(std::move(*release));
    }
  } else if (f.Array(root, "tracks")) {
    Release stub;
    stub.stub = true;
    stub.title = f.Text(root, "title");
    stub.artist = f.Text(root, "artist");
    stub.barcode = f.Text(root, "barcode");
    stub.tracks = ReadTracks(f, root, false);
    answer.releases.push_back(std::move(stub));
  }
  if (bad || answer.releases.empty()) return Result::Error(net::kInvalidAnswerText);
  // Newest first; releases without a date last.
  std::stable_sort(answer.releases.begin(), answer.releases.end(), [](const Release& a, const Release& b) {
    // When exactly one date is empty, the dated release goes first. Otherwise the dates compare as
    // text, which suits year-first dates: "2004-05" sorts ahead of "2004". Equal dates keep the
    // server's order because the sort is stable.
    if (a.date.empty() != b.date.empty()) return b.date.empty();
    return a.date > b.date;
  });
  return answer;
}

namespace {

// Two ids give "id1/id2", and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) text += (text.empty() ? "" : "/") + id;
  return text;
}

}  // namespace

void FillCredits(const Release& release, cd::CDInfo& disc) {
  // These fields are overwritten even with empty values, so a CD stub clears ids left by an
  // earlier release.
  disc.date = release.date;
  disc.discNumber = release.discNumber;
  disc.discCount = release.discCount;
  disc.musicBrainzReleaseId = release.id;
  disc.musicBrainzReleaseGroupId = release.releaseGroupId;
  disc.musicBrainzArtistId = Joined(release.artistIds);
  // Tracks pair up by position, and the shorter list sets the end: with 12 tracks on the disc and
  // 10 in the release, the last two keep what they had.
  const int count = std::min<int>(disc.trackCount, static_cast<int>(release.tracks.size()));
  for (int i = 0; i < count; ++i) {
    const Track& from = release.tracks[static_cast<std::size_t>(i)];
    cd::CDInfoTrack& to = disc.tracks[i];
    // A credit equal to the album's is no credit of the track's own.
    to.artist = from.artist == release.artist ? std::string() : from.artist;
    // Falls back to the album's ids, so the album field above must be assigned before this loop.
    to.musicBrainzArtistId = from.artistIds.empty() ? disc.musicBrainzArtistId : Joined(from.artistIds);
    to.musicBrainzReleaseTrackId = from.trackId;
    to.musicBrainzRecordingId = from.recordingId;
  }
}

void FillDisc(const Release& release, cd::CDInfo& disc) {
  disc.fromCdText = false;
  disc.artist = release.artist;
  disc.title = release.title;
  // "2004-05-01" gives "2004", and an empty date gives an empty year.
  disc.year = release.date.substr(0, std::min<std::size_t>(4, release.date.size()));
  // Unlike artist and title, a genre already on the disc survives when the release names none.
  if (!release.genre.empty()) disc.genre = release.genre;
  const int count = std::min<int>(disc.trackCount, static_cast<int>(release.tracks.size()));
  for (int i = 0; i < count; ++i) disc.tracks[i].title = release.tracks[static_cast<std::size_t>(i)].title;
  FillCredits(release, disc);
}

}  // namespace quaverly::musicbrainz
