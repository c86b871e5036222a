// CUE sheets as the virtual drive loads them, and the drive's answers over
// the image: table of contents (LBA and MSF), the sub-channel, and reads
// with and without Q around every track and index.
#include <cstdint>
#include <fstream>
#include <vector>

#include "FuzzSupport.h"
#include "virtual_drive/VirtualDrive.h"

namespace {

// Two small BIN files a sheet can name.
void WriteImageFiles() {
  // The static initialiser runs once per process, so the BIN files are written for the first input
  // and reused by later ones.
  static const bool written = [] {
    for (const auto& [name, sectors] : {std::pair{"a.bin", 40}, std::pair{"b.bin", 7}}) {
      std::vector<char> bytes(static_cast<std::size_t>(sectors) * quaverly::vdrive::kRawSectorBytes, 0x11);
      std::ofstream out(quaverly::fuzz::ScratchDir() / name, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return true;
  }();
  (void)written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaverly::vdrive;
  WriteImageFiles();
  VirtualDriveConfig config;
  config.image = quaverly::fuzz::WriteInput("input.cue", data, size);
  std::string error;
  std::unique_ptr<VirtualDrive> drive = VirtualDrive::Create(config, error);
  // Sheets the drive refuses end here; the commands below need a loaded image.
  if (!drive) return 0;
  // Room for the largest reply: three raw sectors with 16 bytes of Q each, matching the count in
  // the READ CD command.
  std::vector<uint8_t> buffer(2048 + 3 * (kRawSectorBytes + 16));
  for (const uint8_t msf : {0x00, 0x02}) {
    const uint8_t readToc[10] = {0x43, msf, 0, 0, 0, 0, 1, 0x08, 0x00, 0};
    (void)drive->Execute(readToc, DataDirection::kIn, {buffer.data(), 2048});
  }
  const DiscImage& image = drive->image();
  // The sector before the lead-out and the lead-out itself test both sides of the image's end.
  std::vector<int32_t> probes = {image.leadOut() - 1, image.leadOut()};
  for (const ImageTrack& t : image.tracks()) {
    // The first probe lies just before the pregap: a track with start 0 and no pregap gives -1.
    probes.insert(probes.end(), {t.start - t.pregap - 1, t.start - 1, t.start, t.start + t.length - 1});
    probes.insert(probes.end(), t.indexStarts.begin(), t.indexStarts.end());
  }
  for (const int32_t lba : probes) {
    // Unsigned, so that the shifts split a negative address cleanly: -1 is sent as four 0xFF
    // bytes.
    const auto a = static_cast<uint32_t>(lba);
    for (const uint8_t subChannel : {0, 2}) {
      const uint8_t readCd[12] = {0xBE, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a),
                                  0,    0, 3, 0xF8, subChannel, 0};
      (void)drive->Execute(readCd, DataDirection::kIn, buffer);
    }
    for (const uint8_t format : {1, 2, 3}) {
      // The low byte of the address doubles as the track number, so 300 asks for track 44, whether
      // the disc has one or not.
      const uint8_t readSubChannel[10] = {0x42, 0x02, 0x40, format, 0, 0, uint8_t(lba), 0, 64, 0};
      (void)drive->Execute(readSubChannel, DataDirection::kIn, {buffer.data(), 64});
    }
  }
  return 0;
}
