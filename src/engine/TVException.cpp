/*
 * Raises engine failures as CTVException and words them for the log. The ThrowOn functions pair a
 * value with the place text built by LocationText, and DescribeException later takes that text
 * apart again, so the format of the two must change together.
 */
#include "engine/TVException.h"

#include <cstdio>

#include "common/InputKind.h"

namespace quaverly::engine {

std::string LocationText(const char* sourceFile, int line) {
  return std::string(sourceFile) + ",line " + std::to_string(line) + ",func ";
}

std::string DescribeException(const CTVException& e) {
  char code[64];
  std::string what;
  switch (e.kind) {
    case kKindFailedHr:
      std::snprintf(code, sizeof code, " (0x%08X)", e.code);
      what = std::string("A media engine call failed") + code;
      break;
    case kKindError:
      std::snprintf(code, sizeof code, " %u", e.code);
      what = std::string("Media engine error") + code;
      break;
    case kKindMissingSource: what = "The source file is missing"; break;
    case kKindNoAudio: what = "The source has no usable audio stream"; break;
    case kKindNoSamples: what = kNoAudioInSource; break;
    default:
      std::snprintf(code, sizeof code, "Media engine failure 0x%08X", e.kind);
      what = code;
      break;
  }
  // "where" starts with the source file's path; its name is enough here.
  std::string where = e.where;
  const std::size_t comma = where.find(',');
  const std::size_t slash = where.rfind('/', comma);
  if (slash != std::string::npos) where.erase(0, slash + 1);
  const std::size_t func = where.rfind(",func ");
  // The marker is 6 characters long, so this holds only when no function name follows it; a text
  // with a name keeps it.
  if (func != std::string::npos && func + 6 == where.size()) where.resize(func);
  return where.empty() ? what : what + " at " + where;
}

void ThrowOnFailedHr(int32_t hr, const std::string& where) {
  // Success codes above zero, such as S_FALSE, pass. The cast keeps the bit pattern, so the code
  // prints as the usual 0x8... form.
  if (hr < 0) throw CTVException{kKindFailedHr, static_cast<uint32_t>(hr), where};
}

void ThrowOnError(uint32_t value, const std::string& where) {
  if (value != 0) throw CTVException{kKindError, value, where};
}

void ThrowOnKind(uint32_t kind, const std::string& where) {
  if (kind != 0) throw CTVException{kind, 0, where};
}

}  // namespace quaverly::engine
