#pragma once
#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/AppPaths.h"
#include "common/Result.h"
#include "tags/TagRecord.h"

namespace quaverly::ui {

// The front cover of one release, fetched (or read where it was kept) and
// decoded on a thread of its own, so that neither the network nor the
// image decoder holds up the window. A stop ends it within one of the HTTP
// client's wait slices.
class CCdCoverFetch {
 public:
  struct Fetched {
    Result result;                          // why there is no cover
    std::shared_ptr<const CoverArt> cover;  // null: none (covers off, or not to be had)
    QImage image;                           // the cover decoded; null when it cannot be
  };

  // `done` is called last thing on the fetch's thread, also after a stop.
  CCdCoverFetch(std::string releaseId, AppPaths paths, std::function<void(Fetched)> done);
  // Stops and joins.
  ~CCdCoverFetch();
  CCdCoverFetch(const CCdCoverFetch&) = delete;
  CCdCoverFetch& operator=(const CCdCoverFetch&) = delete;

  void Stop() { thread_.request_stop(); }

 private:
  std::jthread thread_;
};

}  // namespace quaverly::ui
