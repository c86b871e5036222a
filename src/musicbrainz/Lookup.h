#pragma once
#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>

#include "common/Result.h"
#include "musicbrainz/Release.h"
#include "net/HttpClient.h"

namespace quaverly {
class PrivateProfile;
}
namespace quaverly::cd {
class CDInfo;
}
namespace quaverly::cddb {
struct CddbSettings;
}
namespace quaverly {
class GenreTable;
}

namespace quaverly::musicbrainz {

inline constexpr const char* kSection = "MusicBrainz";

// Which databases a lookup asks ("Order").
enum class SourceOrder : int { kMusicBrainzThenCddb = 0, kCddbOnly = 1, kMusicBrainzOnly = 2 };

// Keys of section "MusicBrainz" of Brondel.ini.
struct LookupSettings {
  std::string server = "https://musicbrainz.org";  // "Server", without a trailing "/"
  std::string contact;                             // for the User-Agent: the e-mail address when set
  SourceOrder order = SourceOrder::kMusicBrainzThenCddb;
  std::string coverArtServer = "https://coverartarchive.org";  // "CoverArtServer"
  bool coverArt = true;                                         // "CoverArt"

  static LookupSettings Read(const PrivateProfile& ini);
};

// Where answers are kept: `<data folder>/MusicBrainz/<disc id>.json`.
std::filesystem::path CachedAnswerFile(const std::filesystem::path& dataDir, const std::string& discId);

// Looks a disc up at a MusicBrainz server: by its disc id, and when the
// server does not know the id, by its table of contents. Requests are at
// least a second apart; a busy server (503) is asked again after a growing
// pause, a bounded number of times. A stop request ends any wait.
class Lookup {
 public:
  static constexpr std::chrono::milliseconds kSpacing{1000};
  static constexpr int kRetries = 2;
  static constexpr std::size_t kMaxAnswer = 4 << 20;
  static constexpr std::size_t kMaxCover = 16 << 20;

  Lookup(LookupSettings settings, net::HttpOptions http, std::filesystem::path dataDir, std::stop_token stop = {});

  // The releases of the disc; a readable answer is kept in the data folder
  // so that the disc is known offline (ReadCachedAnswer).
  ResultOf<Answer> LookUp(const cd::CDInfo& disc);
  // The front cover of a release from the Cover Art Archive (500 pixels;
  // the archive redirects to where the image lies): JPEG or PNG bytes.
  ResultOf<std::string> FrontCover(const std::string& releaseId);
  // The same, kept in the data folder the first time, so that a disc
  // ripped again (or offline) has its cover.
  ResultOf<std::string> KeptFrontCover(const std::string& releaseId);

 private:
  ResultOf<net::HttpResponse> Get(const std::string& url, std::size_t maxBody);
  bool Pause(std::chrono::milliseconds length);

  LookupSettings settings_;
  net::HttpClient client_;
  std::filesystem::path dataDir_;
  std::stop_token stop_;
  std::chrono::steady_clock::time_point lastRequest_{};
  bool asked_ = false;
};

// The kept answer of a disc looked up before; an error when there is none.
ResultOf<Answer> ReadCachedAnswer(const std::filesystem::path& dataDir, const cd::CDInfo& disc);

// Remembers which release of the kept answer is the disc's
// (`<data folder>/MusicBrainz/<disc id>.release`).
Result KeepChosenRelease(const std::filesystem::path& dataDir, const cd::CDInfo& disc, const std::string& releaseId);
// The disc has no chosen release any more (its texts came from elsewhere).
Result ForgetChosenRelease(const std::filesystem::path& dataDir, const cd::CDInfo& disc);

// The release the user chose becomes the disc's album (FillDisc; category
// "misc" when the disc has none), kept where lookups keep album texts and
// as the disc's chosen release (a CD stub, which has no ids, as none).
Result AdoptRelease(const Release& release, cd::CDInfo& disc, const cddb::CddbSettings& settings,
                    const GenreTable& genres, const std::filesystem::path& dataDir);

// The credits and ids (FillCredits) of the release chosen before, from the
// kept answer; false when the disc has none.
bool FillKnownCredits(const std::filesystem::path& dataDir, cd::CDInfo& disc);

}  // namespace quaverly::musicbrainz
