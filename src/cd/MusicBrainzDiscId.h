#pragma once
#include <string>

#include "common/Result.h"

namespace quaverly::cd {

class CDInfo;

// The disc's MusicBrainz identifier (libdiscid) from its table of contents:
// the audio tracks only, so on an enhanced CD the lead-out is the data
// track's start minus the session gap.
ResultOf<std::string> MusicBrainzDiscId(const CDInfo& disc);

// The "toc=" value of a fuzzy lookup: first, last, lead-out, offsets.
ResultOf<std::string> MusicBrainzToc(const CDInfo& disc);

}  // namespace quaverly::cd
