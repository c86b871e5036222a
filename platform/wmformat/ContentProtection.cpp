#include "wmformat/ContentProtection.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <vector>

namespace quaverly::wm {
namespace {

// GUIDs as stored in the file (first three fields little-endian).
using Guid = std::array<uint8_t, 16>;

constexpr Guid MakeGuid(uint32_t a, uint16_t b, uint16_t c, uint64_t d) {
  Guid g{};
  for (int i = 0; i < 4; ++i) g[i] = static_cast<uint8_t>(a >> (8 * i));
  for (int i = 0; i < 2; ++i) g[4 + i] = static_cast<uint8_t>(b >> (8 * i));
  for (int i = 0; i < 2; ++i) g[6 + i] = static_cast<uint8_t>(c >> (8 * i));
  for (int i = 0; i < 8; ++i) g[8 + i] = static_cast<uint8_t>(d >> (8 * (7 - i)));
  return g;
}

constexpr Guid kHeader = MakeGuid(0x75B22630, 0x668E, 0x11CF, 0xA6D900AA0062CE6Cull);
constexpr Guid kHeaderExtension = MakeGuid(0x5FBF03B5, 0xA92E, 0x11CF, 0x8EE300C00C205365ull);
constexpr Guid kStreamProperties = MakeGuid(0xB7DC0791, 0xA9B7, 0x11CF, 0x8EE600C00C205365ull);
constexpr Guid kExtendedStreamProperties = MakeGuid(0x14E6A5CB, 0xC672, 0x4332, 0x8399A96952065B5Aull);
constexpr Guid kContentEncryption = MakeGuid(0x2211B3FB, 0xBD23, 0x11D2, 0xB4B700A0C955FC6Eull);
constexpr Guid kExtendedContentEncryption = MakeGuid(0x298AE614, 0x2622, 0x4C17, 0xB935DAE07EE9289Cull);
constexpr Guid kAdvancedContentEncryption = MakeGuid(0x43058533, 0x6981, 0x49E6, 0x9B74AD12CB86D58Cull);

constexpr std::size_t kObjectHeader = 24;  // GUID + 64-bit size
constexpr uint16_t kEncryptedContentFlag = 0x8000;

uint64_t Le(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

bool IsGuid(const uint8_t* p, const Guid& g) { return std::memcmp(p, g.data(), g.size()) == 0; }

// A bounded view over header bytes; every read is checked.
struct Span {
  const uint8_t* data;
  std::size_t size;
};

bool ScanObjects(Span objects, int depth);

// Stream Properties: the flags word follows the two type GUIDs, the time
// offset and the two data lengths.
bool StreamIsEncrypted(Span object) {
  constexpr std::size_t kFlagsOffset = kObjectHeader + 16 + 16 + 8 + 4 + 4;
  return object.size >= kFlagsOffset + 2 &&
         (Le(object.data + kFlagsOffset, 2) & kEncryptedContentFlag) != 0;
}

// Extended Stream Properties may end with an embedded Stream Properties
// object, after the stream names and payload extension systems.
bool ExtendedStreamIsEncrypted(Span object, int depth) {
  constexpr std::size_t kFixed = kObjectHeader + 64;
  if (object.size < kFixed) return false;
  std::size_t pos = kFixed;
  const uint64_t names = Le(object.data + kObjectHeader + 60, 2);
  const uint64_t systems = Le(object.data + kObjectHeader + 62, 2);
  for (uint64_t i = 0; i < names; ++i) {
    if (object.size - pos < 4) return false;
    const uint64_t length = Le(object.data + pos + 2, 2);
    pos += 4;
    if (object.size - pos < length) return false;
    pos += length;
  }
  for (uint64_t i = 0; i < systems; ++i) {
    if (object.size - pos < 22) return false;
    const uint64_t length = Le(object.data + pos + 18, 4);
    pos += 22;
    if (object.size - pos < length) return false;
    pos += length;
  }
  return pos < object.size && ScanObjects(Span{object.data + pos, object.size - pos}, depth + 1);
}

// Walks a list of ASF objects; true when any of them marks protection.
bool ScanObjects(Span objects, int depth) {
  if (depth > 4) return false;  // nesting in a valid file is two levels at most
  std::size_t pos = 0;
  while (objects.size - pos >= kObjectHeader) {
    const uint8_t* p = objects.data + pos;
    const uint64_t declared = Le(p + 16, 8);
    if (declared < kObjectHeader) return false;
    // A truncated last object is still looked at as far as it goes.
    const std::size_t size = static_cast<std::size_t>(std::min<uint64_t>(declared, objects.size - pos));
    const Span object{p, size};
    if (IsGuid(p, kContentEncryption) || IsGuid(p, kExtendedContentEncryption) ||
        IsGuid(p, kAdvancedContentEncryption))
      return true;
    if (IsGuid(p, kStreamProperties) && StreamIsEncrypted(object)) return true;
    if (IsGuid(p, kExtendedStreamProperties) && ExtendedStreamIsEncrypted(object, depth)) return true;
    // Header Extension: reserved GUID, reserved word, data size, objects.
    if (IsGuid(p, kHeaderExtension) && size >= kObjectHeader + 22) {
      const uint64_t dataSize = Le(p + kObjectHeader + 18, 4);
      const std::size_t avail = size - (kObjectHeader + 22);
      if (ScanObjects(Span{p + kObjectHeader + 22, static_cast<std::size_t>(std::min<uint64_t>(dataSize, avail))},
                      depth + 1))
        return true;
    }
    pos += size;
  }
  return false;
}

// The header object can be large (album art); nobody needs more than this.
constexpr uint64_t kMaxHeaderBytes = 64u << 20;

}  // namespace

bool AsfHeaderIsProtected(const uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeaderFixed = kObjectHeader + 6;  // object count and two reserved bytes
  if (!data || size < kHeaderFixed || !IsGuid(data, kHeader)) return false;
  const uint64_t declared = Le(data + 16, 8);
  if (declared < kHeaderFixed) return false;
  const std::size_t end = static_cast<std::size_t>(std::min<uint64_t>(declared, size));
  return ScanObjects(Span{data + kHeaderFixed, end - kHeaderFixed}, 0);
}

HRESULT WMIsContentProtected(const std::string& path, bool* isProtected) {
  if (!isProtected) return E_POINTER;
  *isProtected = false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return NS_E_FILE_OPEN_FAILED;
  std::array<uint8_t, kObjectHeader> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  if (in.gcount() < static_cast<std::streamsize>(head.size()) || !IsGuid(head.data(), kHeader)) return S_OK;
  // The buffer is sized by what the file holds, not by what its header claims.
  in.seekg(0, std::ios::end);
  const auto fileSize = static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
  in.seekg(static_cast<std::streamoff>(head.size()));
  const uint64_t declared = std::min({Le(head.data() + 16, 8), kMaxHeaderBytes, fileSize});
  if (declared <= head.size() || !in) return S_OK;
  std::vector<uint8_t> header(static_cast<std::size_t>(declared));
  std::copy(head.begin(), head.end(), header.begin());
  in.read(reinterpret_cast<char*>(header.data() + head.size()),
          static_cast<std::streamsize>(header.size() - head.size()));
  header.resize(head.size() + static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  *isProtected = AsfHeaderIsProtected(header.data(), header.size());
  return S_OK;
}

}  // namespace quaverly::wm
