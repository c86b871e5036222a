#include "rip/LogSeal.h"

#include <cstdio>
#include <memory>
#include <sodium.h>

namespace quaverly::rip {

namespace {

constexpr std::string_view kPrefix = "SHA-256: ";
constexpr std::size_t kHexDigits = 64;

bool IsLowerHex(std::string_view text) {
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  // Idempotent and thread-safe; the hash itself needs no state.
  [[maybe_unused]] const int ready = sodium_init();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (const unsigned char b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

std::string SealText(std::string text) {
  if (!text.empty() && text.back() != '\n') text += '\n';
  const std::string digest = Sha256Hex(text);
  text += kPrefix;
  text += digest;
  text += '\n';
  return text;
}

SealCheck CheckSeal(std::string_view text) {
  // The last line, less the one line feed that ends it.
  std::string_view body = text;
  if (body.ends_with('\n')) body.remove_suffix(1);
  const std::size_t lineStart = body.rfind('\n') == std::string_view::npos ? 0 : body.rfind('\n') + 1;
  const std::string_view last = body.substr(lineStart);
  if (!last.starts_with(kPrefix)) {
    // A seal further up means bytes were added after it.
    const bool sealedAbove = text.starts_with(kPrefix) || text.find("\n" + std::string(kPrefix)) != std::string_view::npos;
    return sealedAbove ? SealCheck::kChanged : SealCheck::kNoSeal;
  }
  const std::string_view digest = last.substr(kPrefix.size());
  if (digest.size() != kHexDigits || !IsLowerHex(digest)) return SealCheck::kChanged;
  return Sha256Hex(text.substr(0, lineStart)) == digest ? SealCheck::kIntact : SealCheck::kChanged;
}

SealCheck CheckSealedFile(const std::filesystem::path& file) {
  // Plain reads: a stream would throw on a folder or a read error.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) return SealCheck::kNoSeal;
  std::string text;
  char block[65536];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, in.get())) > 0;) text.append(block, n);
  if (std::ferror(in.get())) return SealCheck::kNoSeal;
  return CheckSeal(text);
}

}  // namespace quaverly::rip
