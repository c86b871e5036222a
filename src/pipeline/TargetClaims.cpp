#include "pipeline/TargetClaims.h"

#include <filesystem>

#include "pipeline/ConversionJob.h"

namespace quaverly {

int TargetClaims::Holder(const std::string& path) const {
  const auto it = claims_.find(path);
  return it == claims_.end() ? -1 : it->second;
}

bool TargetClaims::Taken(const std::string& path) const {
  if (claims_.count(path) != 0) return true;
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

std::string MakeUniqueTargetName(const std::string& path, const TargetClaims& claims) {
  std::string candidate = path;
  // Each round moves past the next name on disk; a claimed name that is not
  // on disk (yet, or any more) is skipped the same way.
  do candidate = MakeUniqueTargetName(candidate);
  while (claims.Holder(candidate) >= 0);
  return candidate;
}

}  // namespace quaverly
