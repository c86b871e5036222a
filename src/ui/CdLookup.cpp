#include "ui/CdLookup.h"

#include "cddb/CddbSettings.h"
#include "tags/Genres.h"

namespace quaverly::ui {

class CCdLookup::Reporter : public cddb::ICddbStatus, public cddb::IMatchChooser {
 public:
  Reporter(const Callbacks& callbacks, std::stop_token stop) : callbacks_(callbacks), stop_(std::move(stop)) {}
  // Server lines: the failure's text carries what the user needs.
  void AddStatus(const std::string&) override {}
  void SetProgress(const std::string& text) override {
    if (callbacks_.progress) callbacks_.progress(text);
  }
  std::optional<std::size_t> ChooseMatch(const std::vector<cddb::CddbMatch>& matches) override {
    return callbacks_.choose ? callbacks_.choose(matches, stop_) : std::nullopt;
  }

 private:
  const Callbacks& callbacks_;
  std::stop_token stop_;
};

CCdLookup::CCdLookup(cd::CDInfo disc, AppPaths paths, Callbacks callbacks)
    : disc_(std::make_shared<cd::CDInfo>(std::move(disc))),
      paths_(std::move(paths)),
      callbacks_(std::move(callbacks)),
      thread_([this](std::stop_token stop) { Run(std::move(stop)); }) {}

CCdLookup::~CCdLookup() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void CCdLookup::Run(std::stop_token stop) {
  const cddb::CddbSettings settings = cddb::CddbSettings::Load(paths_);
  GenreTable genres(settings.GenreFile());
  Reporter reporter(callbacks_, stop);
  Result result;
  {
    cddb::CCddb cddb(*disc_, settings, genres, &reporter, &reporter, stop);
    result = cddb.QueryRemote();
  }
  std::shared_ptr<cd::CDInfo> found = result.ok() ? disc_ : nullptr;
  if (callbacks_.done) callbacks_.done(std::move(result), std::move(found));
}

}  // namespace quaverly::ui
