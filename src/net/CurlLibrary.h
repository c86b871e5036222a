// libcurl, mapped on first use.
#pragma once
#include <string>

namespace quaverly::net {

// libcurl brings its TLS, HTTP/2, IDN, SSH, LDAP and Kerberos libraries with
// it, about thirty in all, while most runs never make a request; so nothing
// links it and the first request loads it (common/DelayLoad.h), and runs
// curl's global initialisation once. False with the loader's reason.
bool LoadCurl(std::string* why = nullptr);

}  // namespace quaverly::net
