#include "tags/InstalledMediaInfoReader.h"

#include "common/InstalledObjects.h"

namespace quaverly {
namespace {

// Process-wide because the free reading functions take no reader; the
// readers belong to their owners.
constinit InstalledObjects<const MediaInfoReader> gReaders;

}  // namespace

InstalledMediaInfoReader::InstalledMediaInfoReader(std::filesystem::path programDir)
    : reader_(std::move(programDir)) {
  gReaders.Add(&reader_);
}

InstalledMediaInfoReader::~InstalledMediaInfoReader() { gReaders.Remove(&reader_); }

const MediaInfoReader* CurrentMediaInfoReader() { return gReaders.Current(); }

}  // namespace quaverly
