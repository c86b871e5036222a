/*
 * Asks a MusicBrainz server about a disc and keeps what it learns under one folder: the raw answer
 * and the chosen release by disc id, the covers by release id. LookUp stores the answer text it
 * has just parsed, and ReadCachedAnswer later runs that text through the same parser without a
 * request. AdoptRelease records the user's choice, which FillKnownCredits afterwards matches
 * against the kept answer. Requests for answers and covers both go through Get, so one Lookup
 * object shares a single request clock between them.
 */
#include "musicbrainz/Lookup.h"

#include <condition_variable>
#include <iterator>
#include <mutex>

#include "cd/CDInfo.h"
#include "cd/MusicBrainzDiscId.h"
#include "cddb/LocalAlbumInfo.h"
#include "common/FileSystem.h"
#include "common/FileWrite.h"
#include "common/PrivateProfile.h"
#include "common/Text.h"

namespace quaverly::musicbrainz {
namespace {

// Each inc part feeds a reader of the answer: recordings the track lists, artist-credits the
// joined names, labels the label-info list, release-groups the group id.
constexpr const char* kIncludes = "inc=recordings+artist-credits+labels+release-groups&fmt=json";
constexpr const char* kNotFound = "MusicBrainz 不认识这张光盘";
constexpr const char* kBusy = "MusicBrainz 服务器忙，请稍后重试";
constexpr const char* kNoCover = "Cover Art Archive 没有这张专辑的封面";

// Data tracks are left out, so a disc of 12 audio tracks and one data track gives 12. The answer
// parser compares this number with a medium's "track-count" when no medium carries the disc id.
int AudioTrackCount(const cd::CDInfo& disc) {
  int count = 0;
  for (int i = 0; i < disc.trackCount && i < cd::CDInfo::kMaxEntries; ++i)
    if (disc.IsAudioTrack(disc.tracks[i].trackNumber)) ++count;
  return count;
}

// libdiscid's ids use letters, digits and "._-" only; anything else is
// never turned into a file name.
bool IsDiscIdText(const std::string& id) {
  return id.size() == 28 && id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
                                std::string::npos;
}

// Judges by the leading signature bytes, so an HTML page served with status 200 is not taken for a
// cover. Empty input is no image either.
bool IsImage(const std::string& bytes) {
  static constexpr std::string_view kJpeg = "\xff\xd8\xff", kPng = "\x89PNG\r\n\x1a\n";
  return bytes.starts_with(kJpeg) || bytes.starts_with(kPng);
}

// A server setting: a web address without its trailing "/"; anything else
// keeps the default.
void ReadServer(const PrivateProfile& ini, const char* key, std::string& server) {
  std::string value = ini.GetString(kSection, key, server);
  while (!value.empty() && value.back() == '/') value.pop_back();
  if (StartsWithIgnoreAsciiCase(value, "https://") || StartsWithIgnoreAsciiCase(value, "http://")) server = value;
}

}  // namespace

LookupSettings LookupSettings::Read(const PrivateProfile& ini) {
  LookupSettings s;
  ReadServer(ini, "Server", s.server);
  ReadServer(ini, "CoverArtServer", s.coverArtServer);
  s.coverArt = ini.GetInt(kSection, "CoverArt", 1) != 0;
  const int order = ini.GetInt(kSection, "Order", 0);
  // A number outside 0 to 2 keeps the default order, so no value without an enumerator is cast.
  if (order >= 0 && order <= 2) s.order = static_cast<SourceOrder>(order);
  return s;
}

std::filesystem::path CachedAnswerFile(const std::filesystem::path& dataDir, const std::string& discId) {
  return dataDir / "MusicBrainz" / (discId + ".json");
}

// client_ is declared before stop_ and gets a copy of the token; moving the token earlier would
// leave the client without one.
Lookup::Lookup(LookupSettings settings, net::HttpOptions http, std::filesystem::path dataDir, std::stop_token stop)
    : settings_(std::move(settings)), client_(std::move(http), stop), dataDir_(std::move(dataDir)),
      stop_(std::move(stop)) {}

bool Lookup::Pause(std::chrono::milliseconds length) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // Nothing notifies this local condition variable: it serves as a sleep that the stop token can
  // cut short. The constant false predicate keeps spurious wakeups from ending the wait. True
  // means that the full time passed without a stop request.
  return !wake.wait_for(lock, stop_, length, [] { return false; }) && !stop_.stop_requested();
}

ResultOf<net::HttpResponse> Lookup::Get(const std::string& url, std::size_t maxBody) {
  net::HttpRequest request;
  request.url = url;
  request.userAgent = net::UserAgent(settings_.contact);
  request.followRedirects = true;
  request.maxBody = maxBody;
  std::chrono::milliseconds backOff = kSpacing;
  // At most kRetries + 1 = 3 requests go out, with back-off pauses of 1 s and then 2 s. The
  // spacing check at the top of each round still applies, but such a pause normally covers it
  // already.
  for (int attempt = 0;; ++attempt) {
    if (asked_) {
      const auto since = std::chrono::steady_clock::now() - lastRequest_;
      if (since < kSpacing && !Pause(std::chrono::duration_cast<std::chrono::milliseconds>(kSpacing - since)))
        return Result::Error(net::kStoppedText);
    }
    asked_ = true;
    // Taken before sending, so the spacing runs from start to start: after a request that took 1.2
    // s the next one goes out without waiting.
    lastRequest_ = std::chrono::steady_clock::now();
    auto answer = client_.Get(request);
    // Only 503 is repeated. Transport errors and other statuses, 404 included, go straight back
    // for the caller to judge.
    if (!answer || answer->status != 503) return answer;
    if (attempt == kRetries) return Result::Error(kBusy);
    if (!Pause(backOff)) return Result::Error(net::kStoppedText);
    backOff *= 2;
  }
}

ResultOf<Answer> Lookup::LookUp(const cd::CDInfo& disc) {
  const auto discId = cd::MusicBrainzDiscId(disc);
  if (!discId) return discId.status();
  const auto toc = cd::MusicBrainzToc(disc);
  if (!toc) return toc.status();

  auto answer = Get(settings_.server + "/ws/2/discid/" + *discId + "?" + kIncludes, kMaxAnswer);
  // "-" stands in for the disc id, so the server can match by table of contents alone. This is a
  // second request and waits its turn in Get.
  if (answer && answer->status == 404)
    answer = Get(settings_.server + "/ws/2/discid/-?toc=" + *toc + "&" + kIncludes, kMaxAnswer);
  if (!answer) return answer.status();
  if (answer->status == 404) return Result::Error(kNotFound);
  if (answer->status != 200) return Result::Error(std::string(net::kInvalidAnswerText) + "\n" + answer->statusLine);

  // Parsing comes before storing, so an unreadable body does not replace an answer kept earlier.
  // An answer found by table of contents is also stored under the disc's own id, and reading it
  // back picks the medium by track count again.
  auto read = ReadDiscIdAnswer(answer->body, *discId, AudioTrackCount(disc));
  if (!read) return read;
  if (const Result kept = ReplaceFileContents(CachedAnswerFile(dataDir_, *discId), answer->body); !kept)
    return kept;
  return read;
}

ResultOf<std::string> Lookup::FrontCover(const std::string& releaseId) {
  // The id becomes part of a URL here and of a file name in KeptFrontCover; the check lets only
  // hex digits and dashes through.
  if (!IsMbid(releaseId)) return Result::Error(kNoCover);
  auto answer = Get(settings_.coverArtServer + "/release/" + releaseId + "/front-500", kMaxCover);
  if (!answer) return answer.status();
  if (answer->status != 200 || !IsImage(answer->body)) return Result::Error(kNoCover);
  return std::move(answer->body);
}

ResultOf<std::string> Lookup::KeptFrontCover(const std::string& releaseId) {
  if (!IsMbid(releaseId)) return Result::Error(kNoCover);
  const std::filesystem::path kept = dataDir_ / "MusicBrainz" / (releaseId + ".front");
  // A kept file that cannot be read or lacks an image signature is treated as absent: the cover is
  // fetched again and the file replaced.
  if (auto bytes = ReadFileUpTo(kept, kMaxCover); bytes && IsImage(*bytes)) return std::move(*bytes);
  auto cover = FrontCover(releaseId);
  if (!cover) return cover;
  if (const Result written = ReplaceFileContents(kept, *cover); !written) return written;
  return cover;
}

ResultOf<Answer> ReadCachedAnswer(const std::filesystem::path& dataDir, const cd::CDInfo& disc) {
  const auto discId = cd::MusicBrainzDiscId(disc);
  if (!discId) return discId.status();
  if (!IsDiscIdText(*discId)) return Result::Error(kNotFound);
  const auto text = ReadFileUpTo(CachedAnswerFile(dataDir, *discId), Lookup::kMaxAnswer);
  // A missing file reads as an unknown disc, while a file that no longer parses gives the parser's
  // own error.
  if (!text) return Result::Error(kNotFound);
  return ReadDiscIdAnswer(*text, *discId, AudioTrackCount(disc));
}

Result KeepChosenRelease(const std::filesystem::path& dataDir, const cd::CDInfo& disc, const std::string& releaseId) {
  const auto discId = cd::MusicBrainzDiscId(disc);
  if (!discId) return discId.status();
  if (!IsDiscIdText(*discId)) return Result::Error(kNotFound);
  return ReplaceFileContents(dataDir / "MusicBrainz" / (*discId + ".release"), releaseId + "\n");
}

Result ForgetChosenRelease(const std::filesystem::path& dataDir, const cd::CDInfo& disc) {
  const auto discId = cd::MusicBrainzDiscId(disc);
  // Without a usable disc id KeepChosenRelease would have written nothing, so there is nothing to
  // forget.
  if (!discId || !IsDiscIdText(*discId)) return Result::Ok();
  std::error_code ec;
  // Removing a file that does not exist sets no error, so forgetting twice succeeds.
  std::filesystem::remove(dataDir / "MusicBrainz" / (*discId + ".release"), ec);
  if (ec) return Result::Error("cannot remove " + (dataDir / "MusicBrainz" / (*discId + ".release")).string() + ": " + ec.message());
  return Result::Ok();
}

Result AdoptRelease(const Release& release, cd::CDInfo& disc, const cddb::CddbSettings& settings,
                    const GenreTable& genres, const std::filesystem::path& dataDir) {
  // The record must be filled before StoreAlbumInfo is given it. FillDisc leaves the category
  // alone, hence the default on the next line.
  FillDisc(release, disc);
  if (disc.category.empty()) disc.SetCategory("misc");
  const Result stored = cddb::StoreAlbumInfo(disc, settings, genres);
  // Runs even when storing the texts failed; if both steps fail, the store's error is the one
  // returned.
  const Result chosen = release.stub ? ForgetChosenRelease(dataDir, disc) : KeepChosenRelease(dataDir, disc, release.id);
  if (!stored) return stored;
  return chosen;
}

bool FillKnownCredits(const std::filesystem::path& dataDir, cd::CDInfo& disc) {
  const auto discId = cd::MusicBrainzDiscId(disc);
  if (!discId || !IsDiscIdText(*discId)) return false;
  // 64 bytes leave room for the 36-character id and the newline KeepChosenRelease adds, which is
  // why the text is trimmed before comparing.
  const auto chosen = ReadFileUpTo(dataDir / "MusicBrainz" / (*discId + ".release"), 64);
  if (!chosen) return false;
  const std::string id(TrimBlanks(*chosen));
  const auto answer = ReadCachedAnswer(dataDir, disc);
  if (!answer) return false;
  // The disc is touched only on a match; a choice that the kept answer does not contain returns
  // false with the record unchanged.
  for (const Release& release : answer->releases)
    if (release.id == id) {
      FillCredits(release, disc);
      return true;
    }
  return false;
}

}  // namespace quaverly::musicbrainz
