/*
 * Builds MusicBrainz answers by plain string joining, from the inside out: Id makes the ids inside
 * Medium, Medium texts joined with commas go into ReleaseJson, and DiscAnswer wraps the releases.
 * Nothing is escaped, so a quote or backslash in an argument lands in the JSON as it is. The
 * artist credits, label and genres are fixed here, and tests compare with them.
 */
#pragma once
#include <cstdio>
#include <string>

// Answers of the MusicBrainz web service in its JSON form, built by the tests.
namespace quaverly::musicbrainz::test {

inline constexpr const char* kDisc = "49HHV7Eb8UKF3aQiNmu1GR8vKTY-";
inline constexpr const char* kRelease = "11111111-2222-3333-4444-555555555555";
inline constexpr const char* kGroup = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
inline constexpr const char* kArtistA = "0a0a0a0a-0000-0000-0000-000000000001";
inline constexpr const char* kArtistB = "0b0b0b0b-0000-0000-0000-000000000002";

// Writes n in hex at both ends of a 36-character UUID, so Id(13) is
// 0000000d-0000-4000-8000-00000000000d.
inline std::string Id(int n) {
  char id[40];
  std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", n, n);
  return id;
}

// A medium of `count` tracks; `discId` is the one it carries.
inline std::string Medium(int position, int count, const std::string& discId, int idBase) {
  std::string tracks;
  // Track i gets track id idBase + i and recording id idBase + 100 + i: with base 10, track 3 has
  // Id(13) and Id(113).
  for (int i = 1; i <= count; ++i)
    tracks += std::string(i > 1 ? "," : "") + R"({"id":")" + Id(idBase + i) + R"(","title":"Track )" +
              std::to_string(i) + R"(","recording":{"id":")" + Id(idBase + 100 + i) +
              R"("},"artist-credit":[{"name":"Solo","artist":{"id":")" + kArtistA + R"("}}]})";
  return R"({"position":)" + std::to_string(position) + R"(,"format":"CD","track-count":)" +
         std::to_string(count) + R"(,"discs":[{"id":")" + discId + R"("}],"tracks":[)" + tracks + "]}";
}

inline std::string ReleaseJson(const std::string& id, const std::string& date, const std::string& media,
                        const std::string& title = "Album") {
  return R"({"id":")" + id + R"(","title":")" + title + R"(","date":")" + date +
         R"(","country":"GB","barcode":"5012345678900",)"
         R"("artist-credit":[{"name":"Ann","joinphrase":" feat. ","artist":{"id":")" +
         kArtistA + R"("}},{"name":"Bo","joinphrase":"","artist":{"id":")" + kArtistB + R"("}}],)"
         R"("label-info":[{"catalog-number":"CAT 1","label":{"name":"Label"}}],)"
         R"("release-group":{"id":")" + kGroup + R"(","genres":[{"name":"rock","count":2},{"name":"pop","count":5}]},)"
         R"("media":[)" + media + "]}";
}

// A "discid" answer for kDisc.
inline std::string DiscAnswer(const std::string& releases) {
  return R"({"id":")" + std::string(kDisc) + R"(","releases":[)" + releases + "]}";
}

}  // namespace quaverly::musicbrainz::test
