#pragma once
#include <string>
#include <vector>

#include "cli/CliCommand.h"

namespace quaverly::cli {

// quaverly-cli cd extract: one track of the disc to a WAV file, through the
// extraction calls the rip job makes.
int RunCdExtract(const std::vector<std::string>& args, CliContext& context);
void PrintCdExtractHelp(std::ostream& out);

}  // namespace quaverly::cli
