#include "engine/TVException.h"

namespace quaverly::engine {

std::string LocationText(const char* sourceFile, int line) {
  return std::string(sourceFile) + ",line " + std::to_string(line) + ",func ";
}

void ThrowOnFailedHr(int32_t hr, const std::string& where) {
  if (hr < 0) throw CTVException{kKindFailedHr, static_cast<uint32_t>(hr), where};
}

void ThrowOnError(uint32_t value, const std::string& where) {
  if (value != 0) throw CTVException{kKindError, value, where};
}

void ThrowOnKind(uint32_t kind, const std::string& where) {
  if (kind != 0) throw CTVException{kind, 0, where};
}

}  // namespace quaverly::engine
