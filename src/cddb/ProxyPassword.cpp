/*
 * Seals the proxy password with libsodium's secretbox, spreads the Base64 result over numbered
 * profile keys and opens it again. Saving loads the profile, gets or creates the key file, sets
 * the keys and writes the profile; reading joins the pieces, decodes them and opens them with the
 * same key file. Both directions rely on one layout, the nonce followed by the box, and on a
 * length key that counts Base64 characters, not password bytes. Each calls sodium_init before its
 * other libsodium work.
 */
#include "cddb/ProxyPassword.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/PrivateProfile.h"

namespace quaverly::cddb {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kChunk = 64;  // Base64 characters per "Password%03d" key
// Caps the sealed text at 64 * 100 = 6400 characters and keeps the suffixes within 000 to 099.
constexpr int kMaxChunks = 100;
using Key = std::vector<unsigned char>;

std::string ChunkKey(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Password%03d", i);
  return name;
}

std::string ToBase64(const unsigned char* data, std::size_t size) {
  // The macro's length includes the terminating NUL that sodium_bin2base64 writes, so the string
  // is cut back to its text afterwards.
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

ResultOf<Key> ReadKey(const fs::path& keyFile) {
  // O_NOFOLLOW makes the open fail when the key file's own name is a symbolic link.
  const int fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Result::Error("cannot open the proxy password key " + keyFile.string() + ": " + std::strerror(errno));
  struct stat st {};
  Key key(crypto_secretbox_KEYBYTES);
  const bool statOk = ::fstat(fd, &st) == 0;
  const ssize_t n = statOk ? ::read(fd, key.data(), key.size()) : -1;
  ::close(fd);  // read-only: nothing to lose
  // Tested on the open descriptor, so the answer concerns the very file that was read. The mask
  // covers all group and other bits: mode 0640 leaves 040 and is refused, 0600 leaves 0.
  if (!statOk || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return Result::Error("the proxy password key " + keyFile.string() + " is not the user's own file of mode 0600");
  // Catches a failed read (-1) as well as a file shorter than the key.
  if (n != static_cast<ssize_t>(key.size())) return Result::Error("the proxy password key " + keyFile.string() + " is damaged");
  return key;
}

ResultOf<Key> ReadOrCreateKey(const fs::path& keyFile) {
  std::error_code ec;
  // An existing key is used as it is, even when ReadKey then fails: replacing it would make a
  // password sealed with it impossible to open.
  if (fs::exists(keyFile, ec)) return ReadKey(keyFile);
  fs::create_directories(keyFile.parent_path(), ec);
  Key key(crypto_secretbox_KEYBYTES);
  crypto_secretbox_keygen(key.data());
  // Created exclusively with its final mode, so it is never readable by others.
  const int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // Another process created the key after the check above; taking its key lets both seal with
    // the same one.
    if (errno == EEXIST) return ReadKey(keyFile);
    return Result::Error("cannot create the proxy password key " + keyFile.string() + ": " + std::strerror(errno));
  }
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  // A partly written key must not stay behind, because later calls would find it and use it
  // instead of creating a new one.
  if (!written || !closed) {
    ::unlink(keyFile.c_str());
    return Result::Error("cannot write the proxy password key " + keyFile.string());
  }
  return key;
}

}  // namespace

fs::path ProxyKeyFile(const AppPaths& paths) { return paths.dataDir / "proxy.key"; }

ResultOf<std::string> ReadProxyPassword(const PrivateProfile& ini, const fs::path& keyFile) {
  const int length = ini.GetInt(kProxySection, "PasswordLength", 0);
  if (length <= 0) return std::string();
  std::string sealed64;
  // Stops once the announced length is reached. With a length of 68 it reads Password000 (64
  // characters) and Password001 (4). A missing key adds nothing, which the length comparison below
  // notices.
  for (int i = 0; i < kMaxChunks && static_cast<int>(sealed64.size()) < length; ++i)
    sealed64 += ini.GetString(kProxySection, ChunkKey(i), "");
  if (sodium_init() < 0) return Result::Error("libsodium cannot start");
  std::vector<unsigned char> sealed(sealed64.size());
  std::size_t size = 0;
  // The last condition guarantees room for nonce and authentication tag, so the unsigned
  // subtractions below cannot wrap around.
  if (static_cast<int>(sealed64.size()) != length ||
      sodium_base642bin(sealed.data(), sealed.size(), sealed64.data(), sealed64.size(), nullptr, &size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      size < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return Result::Error("the stored proxy password is damaged");
  auto key = ReadKey(keyFile);
  if (!key) return key.status();
  const unsigned char* nonce = sealed.data();
  const unsigned char* box = nonce + crypto_secretbox_NONCEBYTES;
  const std::size_t boxSize = size - crypto_secretbox_NONCEBYTES;
  std::string password(boxSize - crypto_secretbox_MACBYTES, '\0');
  // Opening also verifies the tag, so a different key and altered data both end in this error.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()), box, boxSize, nonce,
                                 key->data()) != 0)
    return Result::Error("the stored proxy password does not open with the key " + keyFile.string());
  return password;
}

Result SaveProxyCredentials(const AppPaths& paths, std::string_view user, std::string_view password) {
  auto target = paths.BrondelIniForWriting();
  if (!target) return target.status();
  PrivateProfile ini = PrivateProfile::Load(*target);
  ini.Set(kProxySection, "UserName", user);
  // A failure here returns before Save, so the file keeps its old user name along with its old
  // password.
  if (Result stored = SetProxyPassword(ini, paths, password); !stored) return stored;
  if (!ini.Save()) return Result::Error("cannot write " + target->string());
  return Result::Ok();
}

Result SetProxyPassword(PrivateProfile& ini, const AppPaths& paths, std::string_view password) {
  if (sodium_init() < 0) return Result::Error("libsodium cannot start");
  std::string sealed64;
  // An empty password needs no key file: the length becomes 0 and the loop at the end removes the
  // old pieces.
  if (!password.empty()) {
    auto key = ReadOrCreateKey(ProxyKeyFile(paths));
    if (!key) return key.status();
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
    // Secretbox must not see the same nonce twice under one key, so each sealing draws a new one.
    // It is stored in front of the box because opening needs it. A 10-byte password gives 24 + 16
    // + 10 = 50 bytes, or 68 Base64 characters.
    randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(password.data()), password.size(), sealed.data(),
                          key->data());
    sealed64 = ToBase64(sealed.data(), sealed.size());
    // Checked before the first change to the profile, so a refused password leaves its password
    // keys untouched.
    if (sealed64.size() > kChunk * kMaxChunks) return Result::Error("the proxy password is too long");
  }
  ini.SetInt(kProxySection, "PasswordLength", static_cast<int32_t>(sealed64.size()));
  int i = 0;
  for (std::size_t at = 0; at < sealed64.size(); at += kChunk, ++i)
    ini.Set(kProxySection, ChunkKey(i), sealed64.substr(at, kChunk));
  // Clears what a longer earlier password left: going from three pieces to two removes
  // Password002. The loop ends at the first missing key.
  for (; i < kMaxChunks && ini.Get(kProxySection, ChunkKey(i)); ++i) ini.RemoveKey(kProxySection, ChunkKey(i));
  return Result::Ok();
}

bool HasProxyPassword(const PrivateProfile& ini) { return ini.GetInt(kProxySection, "PasswordLength", 0) > 0; }

std::string BasicCredentials(std::string_view user, std::string_view password) {
  const std::string pair = std::string(user) + ":" + std::string(password);
  return ToBase64(reinterpret_cast<const unsigned char*>(pair.data()), pair.size());
}

}  // namespace quaverly::cddb
