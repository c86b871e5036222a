#pragma once
#include <optional>
#include <string>
#include <vector>

#include "cd/CDInfo.h"
#include "cddb/CddbSettings.h"
#include "cli/CliCommand.h"
#include "tags/Genres.h"

namespace quaverly::cli {

// Fills `info` from MusicBrainz and/or the active CDDB server, in the order
// of "[MusicBrainz] Order", and keeps the album texts where lookups keep
// them; server answers go to standard error. `match` picks among several
// CDDB matches, `release` (a number from 1 or a release id) among several
// releases; without them a terminal is asked. The reason of a failure is
// printed.
enum class RemoteLookup { kFound, kFailed, kNoChoice };
RemoteLookup LookUpAlbumRemotely(cd::CDInfo& info, const cddb::CddbSettings& settings, GenreTable& genres,
                         std::optional<long> match, CliContext& context,
                         const std::optional<std::string>& release = std::nullopt);

// quaverly-cli cd info: the album of the disc in a drive as Quaverly sees
// it, from the CD player file and the local store, or with --remote from
// the active CDDB server. `args` follow "info".
int RunCdInfo(const std::vector<std::string>& args, CliContext& context);
void PrintCdInfoHelp(std::ostream& out, bool alone = false);

}  // namespace quaverly::cli
