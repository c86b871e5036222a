#pragma once
#include "cd/CDInfo.h"
#include "cddb/CddbSettings.h"

namespace quaverly {
class GenreTable;
}

namespace quaverly::cddb {

// What the machine already knows of a disc: its section of the CD player
// file, then its entry in the local store (when the store is on), which
// wins when both know it.
class LocalAlbumInfo : public cd::IAlbumInfoSource {
 public:
  LocalAlbumInfo(const CddbSettings& settings, GenreTable& genres) : settings_(settings), genres_(genres) {}
  bool FillAlbumInfo(cd::CDInfo& disc) override;

 private:
  const CddbSettings& settings_;
  GenreTable& genres_;
};

}  // namespace quaverly::cddb
