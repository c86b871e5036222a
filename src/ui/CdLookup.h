#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "cd/CDInfo.h"
#include "cddb/Cddb.h"
#include "common/AppPaths.h"
#include "common/Result.h"
#include "musicbrainz/Release.h"

namespace quaverly::ui {

// One remote album lookup on a thread of its own, over a copy of the disc
// (the shown disc is never touched while the server answers): MusicBrainz
// and/or CDDB as "[MusicBrainz] Order" says. A stop ends it within one of
// the socket's wait slices.
class CCdLookup {
 public:
  struct Callbacks {
    // The current step ("发送查询", ...); on the lookup's thread.
    std::function<void(const std::string&)> progress;
    // Several matches: the index chosen, or nothing to cancel. Called on the
    // lookup's thread; it may wait for the user, and must give up on `stop`.
    std::function<std::optional<std::size_t>(const std::vector<cddb::CddbMatch>&, std::stop_token stop)> choose;
    // Several MusicBrainz releases (newest first), likewise.
    std::function<std::optional<std::size_t>(const std::vector<musicbrainz::Release>&, std::stop_token stop)>
        chooseRelease;
    // Always called, last thing on the lookup's thread: the disc with the
    // server's texts, or the failure (also after a stop).
    std::function<void(Result result, std::shared_ptr<cd::CDInfo> disc)> done;
  };

  // The CDDB settings are read from `paths` on the lookup's thread, so a
  // change saved a moment ago counts.
  CCdLookup(cd::CDInfo disc, AppPaths paths, Callbacks callbacks);
  // Stops and joins.
  ~CCdLookup();
  CCdLookup(const CCdLookup&) = delete;
  CCdLookup& operator=(const CCdLookup&) = delete;

  void Stop() { thread_.request_stop(); }

 private:
  class Reporter;
  void Run(std::stop_token stop);
  // kNotFound lets CDDB try.
  enum class Outcome { kFound, kNotFound, kCancelled };
  Outcome LookUpMusicBrainz(std::stop_token stop, Result& result);

  std::shared_ptr<cd::CDInfo> disc_;
  AppPaths paths_;
  Callbacks callbacks_;
  std::jthread thread_;  // last
};

}  // namespace quaverly::ui
