#pragma once
#include <string>

#include "rip/TrackProof.h"

namespace quaverly::cd {
class CDInfo;
}

namespace quaverly::rip {

// Checks the ripped tracks of `disc` against the AccurateRip database at
// `server`: the disc's entry is fetched once, on the first track checked;
// a lookup that fails says so in every track's verdict and never fails the rip.
AccurateRipChecker MakeAccurateRipChecker(const cd::CDInfo& disc, std::string server);

// The name of the disc's database entry ("dBAR-012-0013bd5a-00b8d489-c60af50d").
std::string AccurateRipDiscId(const cd::CDInfo& disc);

}  // namespace quaverly::rip
