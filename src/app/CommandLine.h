#pragma once
#include <string>
#include <vector>

namespace quaverly {

// The files named on the command line. A desktop launcher passes one path
// per argument, and "?" and "*" are legal in Linux file names, so an
// argument that names an existing file is taken as it stands. A single
// argument that names no file is decoded the legacy way: "?" separates
// paths (empty pieces dropped) and "*" stands for a blank.
std::vector<std::string> ParseCommandLineFiles(const std::vector<std::string>& args);

// The legacy decoding alone.
std::vector<std::string> SplitJoinedPaths(const std::string& argument);

}  // namespace quaverly
