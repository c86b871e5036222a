#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "common/AppPaths.h"
#include "common/Result.h"

namespace quaverly {
class PrivateProfile;
}

namespace quaverly::cddb {

inline constexpr const char* kProxySection = "ProxyAuthentication";

// The key that protects the stored proxy password: 32 random bytes in the
// user's data folder, readable by the user alone (mode 0600).
std::filesystem::path ProxyKeyFile(const AppPaths& paths);

// The proxy password of "PasswordLength"/"Password%03d": Base64 of a nonce
// and the password sealed with libsodium's secretbox under the key file.
// No stored password reads as an empty one.
ResultOf<std::string> ReadProxyPassword(const PrivateProfile& ini, const std::filesystem::path& keyFile);

// Stores user name and password in the user's own Brondel.ini
// (AppPaths::BrondelIniForWriting). Creates the key on first use.
Result SaveProxyCredentials(const AppPaths& paths, std::string_view user, std::string_view password);

// Puts `password`, sealed, into the keys of `ini` without saving it; an
// empty password removes the stored one.
Result SetProxyPassword(PrivateProfile& ini, const AppPaths& paths, std::string_view password);
// True when `ini` holds a stored password (without opening it).
bool HasProxyPassword(const PrivateProfile& ini);

// Base64 of "user:password", for "Proxy-Authorization: Basic".
std::string BasicCredentials(std::string_view user, std::string_view password);

}  // namespace quaverly::cddb
