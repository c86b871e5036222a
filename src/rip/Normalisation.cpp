/*
 * Maps a track's peak to the gain that moves it into the accepted band.
 */
#include "rip/Normalisation.h"

namespace quaverly::rip {

double NormalisationFactor(int32_t peak, const NormalisationLevels& levels) {
  // Scales 32768 to 100 percent: peak 16384 gives just under 50, hence about 1.8 with the default
  // levels.
  const double percent = (peak - 0.999999) * 0.0030517578125;
  if (percent <= 0.0) return 1.0;
  if (percent < levels.lowLevel) return levels.lowTarget / percent * 0.9999;
  if (percent > levels.highLevel) return levels.highTarget / percent * 0.9999;
  return 1.0;
}

}  // namespace quaverly::rip
