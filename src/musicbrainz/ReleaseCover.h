// The front cover a rip of a disc carries, shared by the command line and
// the window so that both fetch and keep it the same way.
#pragma once
#include <memory>
#include <stop_token>
#include <string>

#include "common/AppPaths.h"
#include "common/Result.h"
#include "tags/TagRecord.h"

namespace quaverly::musicbrainz {

// The front cover of release `releaseId` when "[MusicBrainz] CoverArt" is
// on: kept in the data folder the first time, so a second rip (or one
// offline) reads it from there. Null, and no request, without a release id
// or with covers off; the error when the cover cannot be had.
ResultOf<std::shared_ptr<const CoverArt>> ReleaseFrontCover(const std::string& releaseId, const AppPaths& paths,
                                                            std::stop_token stop = {});

}  // namespace quaverly::musicbrainz
