/*
 * Fetches and decodes one release's cover on a thread that owns its arguments. The destructor
 * requests a stop and joins, so it returns only after the callback has.
 */
#include "ui/CdCoverFetch.h"

#include "musicbrainz/ReleaseCover.h"

namespace quaverly::ui {

CCdCoverFetch::CCdCoverFetch(std::string releaseId, AppPaths paths, std::function<void(Fetched)> done)
    : thread_([releaseId = std::move(releaseId), paths = std::move(paths), done = std::move(done)](std::stop_token stop) {
        Fetched fetched;
        auto cover = musicbrainz::ReleaseFrontCover(releaseId, paths, std::move(stop));
        if (cover) {
          fetched.cover = *cover;
          // Success with a null cover means there is none; result then keeps its default.
          if (fetched.cover)
            fetched.image.loadFromData(fetched.cover->data.data(), static_cast<int>(fetched.cover->data.size()));
        } else {
          fetched.result = cover.status();
        }
        // Must not destroy this object, or the thread would join itself.
        done(std::move(fetched));
      }) {}

CCdCoverFetch::~CCdCoverFetch() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace quaverly::ui
