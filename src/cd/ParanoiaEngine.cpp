#include "cd/ParanoiaEngine.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <type_traits>

extern "C" {
#include <cdda_interface.h>
#include <cdda_paranoia.h>
}

namespace quaverly::cd {
namespace {

constexpr long kAbortedRead = -999;

// The reader of the engine reading now: the callback has no other way to find it.
std::atomic<ParanoiaReader*> gReadingReader{nullptr};

void ProgressCallback(long position, int code) {
  // Positions count 16-bit words.
  if (ParanoiaReader* reader = gReadingReader.load())
    reader->OnProgress(static_cast<int32_t>(position / CD_FRAMEWORDS), code);
}

}  // namespace

// The drive structure the engine runs on, filled by hand: the engine hands
// its address back to the read function, which finds its reader behind it.
struct ParanoiaEngine::Drive {
  cdrom_drive drive{};
  ParanoiaReader* reader = nullptr;
  // The library reads a field of its private data after every read: a
  // zeroed block stands in for it.
  alignas(std::max_align_t) unsigned char privateData[256] = {};

  static long ReadAudio(cdrom_drive* d, void* buffer, long begin, long sectors) {
    auto* self = reinterpret_cast<Drive*>(d);
    // The engine sometimes asks with no buffer, only for the count.
    if (!buffer) return sectors;
    switch (self->reader->ReadSectors(static_cast<uint8_t*>(buffer), static_cast<int32_t>(begin),
                                      static_cast<int32_t>(sectors))) {
      case SectorReadOutcome::kRead:
        return sectors;
      case SectorReadOutcome::kAborted:
        errno = ENOMEDIUM;  // makes the engine return no data at once
        return kAbortedRead;
      case SectorReadOutcome::kFailed:
        break;
    }
    errno = EIO;
    return -1;
  }
};

ResultOf<std::unique_ptr<ParanoiaEngine>> ParanoiaEngine::Create(ParanoiaReader& reader, int sectorsPerRead,
                                                                 int32_t first, int32_t last, int modeBits) {
  static_assert(std::is_standard_layout_v<Drive> && offsetof(Drive, drive) == 0);
  if (first < 0 || last < first) return Result::Error("empty sector range");
  auto drive = std::make_unique<Drive>();
  cdrom_drive& d = drive->drive;
  d.opened = 1;
  d.nsectors = sectorsPerRead < 2 ? 2 : sectorsPerRead;  // one sector a read stalls the engine
  d.bigendianp = 0;
  d.errordest = CDDA_MESSAGE_FORGETIT;
  d.messagedest = CDDA_MESSAGE_FORGETIT;
  // One track: the range itself, so that the engine keeps its reads inside it.
  d.tracks = 1;
  d.disc_toc[0] = {0, 1, first};
  d.disc_toc[1] = {0, 0xAA, last + 1};
  d.audio_first_sector = first;
  d.audio_last_sector = last;
  d.private_data = reinterpret_cast<cdda_private_data_t*>(drive->privateData);
  d.read_audio = &Drive::ReadAudio;
  drive->reader = &reader;
  std::unique_ptr<ParanoiaEngine> engine(new ParanoiaEngine(reader, std::move(drive)));
  engine->engine_ = paranoia_init(&engine->drive_->drive);
  if (!engine->engine_) return Result::Error("the paranoia engine could not be created");
  paranoia_modeset(engine->engine_, modeBits);
  if (!engine->Seek(first)) return Result::Error("the paranoia engine refused the range");
  return engine;
}

ParanoiaEngine::ParanoiaEngine(ParanoiaReader& reader, std::unique_ptr<Drive> drive)
    : reader_(reader), drive_(std::move(drive)) {}

ParanoiaEngine::~ParanoiaEngine() {
  if (engine_) paranoia_free(engine_);
}

bool ParanoiaEngine::Seek(int32_t sector) { return paranoia_seek(engine_, sector, SEEK_SET) >= 0; }

const uint8_t* ParanoiaEngine::ReadNext() {
  struct Reading {
    explicit Reading(ParanoiaReader* reader) {
      ParanoiaReader* none = nullptr;
      owns = gReadingReader.compare_exchange_strong(none, reader);
    }
    ~Reading() {
      if (owns) gReadingReader = nullptr;
    }
    bool owns = false;
  } reading(&reader_);
  if (!reading.owns) return nullptr;  // another engine is reading: one extraction at a time
  return reinterpret_cast<const uint8_t*>(paranoia_read(engine_, &ProgressCallback));
}

}  // namespace quaverly::cd
