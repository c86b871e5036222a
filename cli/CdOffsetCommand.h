#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "cli/CliCommand.h"

namespace quaverly::cli {

// quaverly-cli cd offset: finds the drive's read offset from the AccurateRip
// entry of the disc in it, and keeps it with --save.
int RunCdOffset(const std::vector<std::string>& args, CliContext& context);
void PrintCdOffsetHelp(std::ostream& out);

// The drive table's offset for `inquiryModel` from the kept table, as
// "+667"; empty when the table is not kept or does not list the drive.
std::string SuggestedOffsetText(const AppPaths& paths, const std::string& inquiryModel);

}  // namespace quaverly::cli
