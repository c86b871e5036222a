/*
 * Binds reads and writes to one file and the kSection section and keeps no values in memory: each
 * call goes through the profile functions. Integers are stored as decimal text.
 */
#include "common/UserProfile.h"

#include "common/PrivateProfile.h"

namespace quaverly {

std::string UserProfile::GetString(std::string_view key, std::string_view fallback) const {
  return ReadProfileString(file_, kSection, key, fallback);
}

int32_t UserProfile::GetInt(std::string_view key, int32_t fallback) const {
  return ReadProfileInt(file_, kSection, key, fallback);
}

bool UserProfile::SetString(std::string_view key, std::string_view value) const {
  return WriteProfileString(file_, kSection, key, value);
}

bool UserProfile::SetInt(std::string_view key, int32_t value) const {
  return WriteProfileString(file_, kSection, key, std::to_string(value));
}

}  // namespace quaverly
