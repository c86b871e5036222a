/*
 * Fills a disc from the CD player file and the local store, and writes album texts back to the
 * same two places.
 */
#include "cddb/LocalAlbumInfo.h"

#include "cddb/CDPlayerFile.h"
#include "cddb/LocalStore.h"

namespace quaverly::cddb {

bool LocalAlbumInfo::FillAlbumInfo(cd::CDInfo& disc) {
  bool found = ReadCDPlayerEntry(settings_.cdPlayerFile, disc);
  // Runs second so that its texts overwrite the first source's; a miss here keeps an earlier find.
  if (settings_.useLocal && LocalStore(settings_).FillDisc(disc, genres_)) found = true;
  return found;
}

Result StoreAlbumInfo(const cd::CDInfo& disc, const CddbSettings& settings, const GenreTable& genres) {
  std::string failures;
  if (settings.useLocal)
    if (const Result r = LocalStore(settings).StoreDisc(disc, genres); !r) failures += r.text() + "\n";
  if (settings.saveToCDPlayer)
    if (const Result r = WriteCDPlayerEntry(settings.cdPlayerFile, disc); !r) failures += r.text() + "\n";
  if (failures.empty()) return Result::Ok();
  // Each failure ended in a newline; the last one is dropped.
  failures.pop_back();
  return Result::Error(failures);
}

}  // namespace quaverly::cddb
