#include "cddb/LocalAlbumInfo.h"

#include "cddb/CDPlayerFile.h"
#include "cddb/LocalStore.h"

namespace quaverly::cddb {

bool LocalAlbumInfo::FillAlbumInfo(cd::CDInfo& disc) {
  bool found = ReadCDPlayerEntry(settings_.cdPlayerFile, disc);
  if (settings_.useLocal && LocalStore(settings_).FillDisc(disc, genres_)) found = true;
  return found;
}

}  // namespace quaverly::cddb
