#include "VbrHeader.h"

#include <cstdio>
#include <memory>

namespace quaverly::lame_enc {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Bytes before the first frame: a leading ID3v2 tag with its footer.
long Id3v2Length(std::FILE* f) {
  uint8_t h[10];
  if (std::fread(h, 1, sizeof h, f) != sizeof h || h[0] != 'I' || h[1] != 'D' || h[2] != '3') return 0;
  if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;
  const long size = (long{h[6]} << 21) | (long{h[7]} << 14) | (long{h[8]} << 7) | long{h[9]};
  return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

}  // namespace

BE_ERR WriteTagFrame(const char* fileName, const std::vector<uint8_t>& frame) {
  if (!fileName || frame.size() < 4) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(fileName, "r+b"));
  if (!f) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  const long offset = Id3v2Length(f.get());
  std::vector<uint8_t> reserved(frame.size());
  if (std::fseek(f.get(), offset, SEEK_SET) != 0 ||
      std::fread(reserved.data(), 1, reserved.size(), f.get()) != reserved.size())
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  // The reserved frame must be one of this stream's: same sync, version,
  // layer and sample rate.
  if (reserved[0] != 0xFF || reserved[1] != frame[1] || (reserved[2] & 0x0C) != (frame[2] & 0x0C))
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  if (std::fseek(f.get(), offset, SEEK_SET) != 0 ||
      std::fwrite(frame.data(), 1, frame.size(), f.get()) != frame.size())
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  return std::fclose(f.release()) == 0 ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_FORMAT_PARAMETERS;
}

}  // namespace quaverly::lame_enc
