#pragma once
#include <cstdint>

namespace quaverly::rip {

// The accepted band of a track's peak and the levels to scale to, in
// percent of full scale (NormLowLevel, NormHighLevel, LNormFactor, HNormFactor).
struct NormalisationLevels {
  int32_t lowLevel = 90;
  int32_t highLevel = 98;
  int32_t lowTarget = 90;
  int32_t highTarget = 98;
};

// The factor that brings a track with `peak` (0..32767) into the band:
// 1.0 inside it, target / level x 0.9999 outside. A silent track (peak 0)
// has nothing to scale and keeps 1.0.
double NormalisationFactor(int32_t peak, const NormalisationLevels& levels);

}  // namespace quaverly::rip
