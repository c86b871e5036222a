/*
 * Packs a Q sub-channel frame into 16 bytes and parses it back, keeping no state between calls.
 * EncodeQ fills bytes 1 to 9 by mode, then stores the CRC of bytes 0 to 9 big-endian in bytes 10
 * and 11; DecodeQ checks that CRC before it looks at a field. Position frames hold BCD bytes,
 * while catalogue and ISRC frames go through one 64-bit payload whose shifts must match on both
 * sides.
 */
#include "virtual_drive/SubChannel.h"

#include <algorithm>

namespace quaverly::subq {
namespace {

constexpr int kLeadOut = 0xAA;

uint8_t Bcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

std::optional<int> FromBcd(uint8_t b) {
  if ((b >> 4) > 9 || (b & 0x0F) > 9) return std::nullopt;
  return (b >> 4) * 10 + (b & 0x0F);
}

// Clamps so that the minutes fit two BCD digits: negative input gives 00:00:00 and the top is
// 99:59:74. For example, 4650 sectors become 01 02 00.
void PutMsf(uint8_t* p, int32_t sectors) {
  const int32_t s = std::clamp<int32_t>(sectors, 0, 100 * 4500 - 1);
  p[0] = Bcd(s / 4500);
  p[1] = Bcd(s / 75 % 60);
  p[2] = Bcd(s % 75);
}

std::optional<int32_t> GetMsf(const uint8_t* p) {
  const auto m = FromBcd(p[0]), s = FromBcd(p[1]), f = FromBcd(p[2]);
  if (!m || !s || !f || *s >= 60 || *f >= 75) return std::nullopt;
  return (*m * 60 + *s) * 75 + *f;
}

// ISRC characters in six bits: digits 0..9, letters 0x11..0x2A.
int SixBit(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 0x11 : -1; }
// '\0' marks the codes without a character, 10 to 16 and above 0x2A.
char FromSixBit(int v) { return v <= 9 ? static_cast<char>('0' + v) : v >= 0x11 && v <= 0x2A ? static_cast<char>('A' + v - 0x11) : '\0'; }

bool AllDigits(const std::string& s, std::size_t from) {
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Bytes 1..8 of a catalogue or ISRC frame as one big-endian number.
uint64_t Payload(std::span<const uint8_t> b) {
  uint64_t v = 0;
  for (int i = 1; i <= 8; ++i) v = v << 8 | b[i];
  return v;
}

}  // namespace

// With a start value of 0, ten zero bytes give 0xFFFF after the inversion, so an all-zero frame
// does not pass DecodeQ.
uint16_t QCrc(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (const uint8_t byte : bytes) {
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return static_cast<uint16_t>(~crc);
}

Frame EncodeQ(const QFrame& q) {
  Frame f{};
  f[0] = static_cast<uint8_t>((q.control & 0x0F) << 4 | static_cast<uint8_t>(q.mode));
  uint64_t payload = 0;
  switch (q.mode) {
    case Mode::kPosition:
      // Bcd(0xAA) would be cut to 0x10, which reads back as track 10.
      f[1] = q.track == kLeadOut ? kLeadOut : Bcd(q.track);
      f[2] = Bcd(q.index);
      PutMsf(&f[3], q.relative);
      PutMsf(&f[7], q.absolute + 150);
      break;
    case Mode::kCatalog:
      if (q.text.size() == 13 && AllDigits(q.text, 0))
        for (char c : q.text) payload = payload << 4 | static_cast<uint64_t>(c - '0');
      // 13 digits take 52 bits; the shift puts the first one in the high nibble of byte 1.
      payload <<= 12;
      break;
    case Mode::kIsrc: {
      bool valid = q.text.size() == 12 && AllDigits(q.text, 5);
      for (int i = 0; valid && i < 5; ++i) valid = SixBit(q.text[i]) >= 0;
      if (valid) {
        for (int i = 0; i < 5; ++i) payload = payload << 6 | static_cast<uint64_t>(SixBit(q.text[i]));
        // Five characters take 30 bits, so two zero bits bring the digits to a 32-bit boundary;
        // seven digits and four more zero bits complete the 64.
        payload <<= 2;
        for (int i = 5; i < 12; ++i) payload = payload << 4 | static_cast<uint64_t>(q.text[i] - '0');
        payload <<= 4;
      }
      break;
    }
  }
  if (q.mode != Mode::kPosition) {
    for (int i = 8; i >= 1; --i, payload >>= 8) f[i] = static_cast<uint8_t>(payload);
    f[9] = Bcd(std::clamp(q.absoluteFrame, 0, 74));
  }
  const uint16_t crc = QCrc(std::span<const uint8_t>(f.data(), 10));
  f[10] = static_cast<uint8_t>(crc >> 8);
  f[11] = static_cast<uint8_t>(crc);
  return f;
}

std::optional<QFrame> DecodeQ(std::span<const uint8_t, kFrameBytes> b) {
  if (QCrc(b.first(10)) != (b[10] << 8 | b[11])) return std::nullopt;
  QFrame q;
  q.control = b[0] >> 4;
  const int adr = b[0] & 0x0F;
  if (adr == 1) {
    // FromBcd rejects 0xAA, so the lead-out is tested first.
    const auto track = b[1] == kLeadOut ? std::optional<int>(kLeadOut) : FromBcd(b[1]);
    const auto index = FromBcd(b[2]);
    const auto relative = GetMsf(&b[3]), absolute = GetMsf(&b[7]);
    if (!track || !index || !relative || !absolute) return std::nullopt;
    q.mode = Mode::kPosition;
    q.track = *track;
    q.index = *index;
    q.relative = *relative;
    // Times below 00:02:00 give negative addresses, down to -150.
    q.absolute = *absolute - 150;
    q.absoluteFrame = *absolute % 75;
    return q;
  }
  if (adr != 2 && adr != 3) return std::nullopt;
  const auto frame = FromBcd(b[9]);
  if (!frame || *frame >= 75) return std::nullopt;
  q.absoluteFrame = *frame;
  const uint64_t v = Payload(b);
  if (adr == 2) {
    q.mode = Mode::kCatalog;
    for (int i = 0; i < 13; ++i) {
      const int digit = static_cast<int>(v >> (60 - 4 * i) & 0x0F);
      if (digit > 9) return std::nullopt;
      q.text += static_cast<char>('0' + digit);
    }
    return q;
  }
  q.mode = Mode::kIsrc;
  for (int i = 0; i < 5; ++i) {
    // The shifts run 58, 52, ... 34 and pass over the two filler bits. A payload of zeros decodes
    // to twelve '0' characters, not to an empty text.
    const char c = FromSixBit(static_cast<int>(v >> (58 - 6 * i) & 0x3F));
    if (c == '\0') return std::nullopt;
    q.text += c;
  }
  for (int i = 0; i < 7; ++i) {
    const int digit = static_cast<int>(v >> (28 - 4 * i) & 0x0F);
    if (digit > 9) return std::nullopt;
    q.text += static_cast<char>('0' + digit);
  }
  return q;
}

}  // namespace quaverly::subq
