#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quaverly::test {

struct GappedTrack {
  GappedTrack(int32_t pregapSectors, int32_t lengthSectors, std::string trackIsrc = {}, bool withPreEmphasis = false,
              bool withSilentPregap = false)
      : pregap(pregapSectors), length(lengthSectors), isrc(std::move(trackIsrc)), preemphasis(withPreEmphasis),
        silentPregap(withSilentPregap) {}
  int32_t pregap;  // sectors of index 0 before the track's index 1
  int32_t length;  // sectors from index 1 to the next track's index 0
  std::string isrc;
  bool preemphasis;
  bool silentPregap;  // zero samples before index 1
};

// A one-file audio image ("<stem>.bin" beside `cue`) with index 0 of every
// track inside the file; track 1's pregap starts at sector 0. Sector s of
// the file holds bytes recomputed by GappedDiscAudio.
void WriteGappedDisc(const std::filesystem::path& cue, const std::vector<GappedTrack>& tracks,
                     const std::string& catalog = {});
// The whole image's audio, as written.
std::vector<uint8_t> GappedDiscAudio(const std::vector<GappedTrack>& tracks);

}  // namespace quaverly::test
