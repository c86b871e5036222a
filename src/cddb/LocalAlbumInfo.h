#pragma once
#include "cd/CDInfo.h"
#include "cddb/CddbSettings.h"
#include "common/Result.h"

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

// Keeps album texts where lookups keep them: the local store (when on) and
// the CD player file (with SaveToCDPlayer). Both are tried; the error names
// every failure.
Result StoreAlbumInfo(const cd::CDInfo& disc, const CddbSettings& settings, const GenreTable& genres);

}  // namespace quaverly::cddb
