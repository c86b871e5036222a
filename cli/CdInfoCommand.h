#pragma once
#include <optional>
#include <string>
#include <vector>

#include "cd/CDInfo.h"
#include "cddb/CddbSettings.h"
#include "cli/CliCommand.h"
#include "tags/Genres.h"

namespace quaverly::cli {

// Fills `info` from the active CDDB server (and stores the entry locally
// when the store is on); server answers go to standard error. `match`
// picks among several matches; without it a terminal is asked. False,
// with the reason printed, when the lookup failed.
bool LookUpAlbumRemotely(cd::CDInfo& info, const cddb::CddbSettings& settings, GenreTable& genres,
                         std::optional<long> match, CliContext& context);

// quaverly-cli cd info: the album of the disc in a drive as Quaverly sees
// it, from the CD player file and the local store, or with --remote from
// the active CDDB server. `args` follow "info".
int RunCdInfo(const std::vector<std::string>& args, CliContext& context);
void PrintCdInfoHelp(std::ostream& out);

}  // namespace quaverly::cli
