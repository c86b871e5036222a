#pragma once
#include <string>
#include <vector>

#include "cli/CliCommand.h"

namespace quaverly::cli {

// quaverly-cli cd info: the album of the disc in a drive as Quaverly sees
// it, from the CD player file and the local store, or with --remote from
// the active CDDB server. `args` follow "info".
int RunCdInfo(const std::vector<std::string>& args, CliContext& context);
void PrintCdInfoHelp(std::ostream& out);

}  // namespace quaverly::cli
