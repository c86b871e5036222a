#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The Q sub-channel frame, both ways: the virtual drive encodes it, the
// drive layer decodes what a drive (real or virtual) answers.
namespace quaverly::subq {

// CONTROL bits, as in the Q frame and the table of contents.
inline constexpr uint8_t kControlPreEmphasis = 0x01;
inline constexpr uint8_t kControlCopyPermitted = 0x02;
inline constexpr uint8_t kControlData = 0x04;
inline constexpr uint8_t kControlFourChannel = 0x08;

inline constexpr int kFrameBytes = 16;  // formatted Q: 10 bytes, CRC, 4 pad bytes
using Frame = std::array<uint8_t, kFrameBytes>;

enum class Mode : uint8_t { kPosition = 1, kCatalog = 2, kIsrc = 3 };

struct QFrame {
  uint8_t control = 0;
  Mode mode = Mode::kPosition;
  // kPosition
  int track = 0;  // 1..99, 0xAA in the lead-out
  int index = 0;
  int32_t relative = 0;  // sectors, as counted in the frame
  int32_t absolute = 0;  // logical block address (the frame holds it + 150)
  // kCatalog: 13 digits; kIsrc: 12 characters
  std::string text;
  int absoluteFrame = 0;  // the frame (0..74) of the absolute time; kCatalog and kIsrc frames hold only this
};

// CRC-16 of the Q channel: polynomial 0x1021, initial value 0, inverted.
uint16_t QCrc(std::span<const uint8_t> bytes);

// The 16 bytes of a frame with its CRC. A catalogue number or ISRC of the
// wrong length or alphabet is written as zeros.
Frame EncodeQ(const QFrame& frame);

// nullopt when the CRC does not match or a field is not valid BCD.
std::optional<QFrame> DecodeQ(std::span<const uint8_t, kFrameBytes> bytes);

}  // namespace quaverly::subq
