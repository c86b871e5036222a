#pragma once
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

namespace quaverly {
class PrivateProfile;
}
namespace quaverly::cd {
class CDInfo;
}
namespace quaverly::net {
class HttpClient;
}

namespace quaverly::accuraterip {

inline constexpr const char* kSection = "AccurateRip";
inline constexpr const char* kDefaultServer = "http://www.accuraterip.com/accuraterip";

// The database's keys of a disc: two sums over the audio tracks' starts and
// the lead-out, and the freedb id.
struct DiscIds {
  uint32_t id1 = 0;
  uint32_t id2 = 0;
  uint32_t freedb = 0;
  int audioTracks = 0;
  bool operator==(const DiscIds&) const = default;
};

struct TrackStart {
  int32_t lba = 0;
  bool audio = true;
};

// `leadOut` is the disc's last lead-out: on an enhanced CD that of the data
// session, and the freedb id counts the data track as well.
DiscIds ComputeDiscIds(std::span<const TrackStart> tracks, int32_t leadOut);
DiscIds ComputeDiscIds(const cd::CDInfo& disc);

// "a/5/d/dBAR-012-0013bd5a-00b8d489-c60af50d.bin": where the disc's entry
// lies below the server's address.
std::string DatabasePath(const DiscIds& ids);

struct TrackEntry {
  uint8_t confidence = 0;
  uint32_t crc = 0;
  uint32_t frame450Crc = 0;
};

// One chunk of an answer: the checksums of one pressing, or the v2 sums of
// one (chunks carry no version).
struct Pressing {
  std::vector<TrackEntry> tracks;
};

// Reads a database answer for `ids`; an answer whose size or chunk headers
// do not fit the disc is refused whole.
ResultOf<std::vector<Pressing>> ParseAnswer(std::span<const uint8_t> bytes, const DiscIds& ids);

enum class LookupOutcome { kFound, kNotInDatabase, kCouldNotCheck };

struct DatabaseAnswer {
  LookupOutcome outcome = LookupOutcome::kCouldNotCheck;
  std::vector<Pressing> pressings;
  std::string reason;  // why it could not be checked
};

// Asks `server` for the disc's entry. A 404 or a web page is "not in the
// database"; any failure to get a readable answer is "could not check",
// never an error of the caller's job.
DatabaseAnswer LookUp(net::HttpClient& http, std::string_view server, const DiscIds& ids,
                      std::stop_token stop = {});

struct TrackVerdict {
  enum Kind { kAccurate, kNotAccurate, kNotInDatabase, kCouldNotCheck } kind = kCouldNotCheck;
  int confidence = 0;  // of the matching entry
  int total = 0;       // the highest confidence any pressing has for the track
  int version = 0;     // 1 or 2: which sum matched
  std::vector<uint32_t> databaseCrcs;  // on a mismatch: what the database holds
  std::string reason;
};

// The verdict on audio track `trackIndex` (0-based) whose rip gave the
// sums `v1` and `v2`.
TrackVerdict CheckTrack(const DatabaseAnswer& answer, int trackIndex, uint32_t v1, uint32_t v2);
// "accurate (confidence 12 of 20, v1)", "not accurate (database: 284FC705)",
// "not in database", "could not be checked (<reason>)".
std::string VerdictText(const TrackVerdict& verdict);

// The v1 sum of one sector (588 stereo samples, multipliers 1..588): what
// the database keeps of each track's sector 450 to find a drive's offset.
uint32_t SectorCrc(std::span<const uint8_t> sector);

// Keys of section "AccurateRip" of Brondel.ini.
struct Settings {
  bool lookup = true;                 // "Lookup"
  std::string server = kDefaultServer;  // "Server", without a trailing "/"

  static Settings Read(const PrivateProfile& ini);
};

}  // namespace quaverly::accuraterip
