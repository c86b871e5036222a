/*
 * Looks up one album on its own thread, over a private copy of the disc. Run reads the source
 * order, tries MusicBrainz unless only CDDB is wanted, and goes on to CDDB when nothing was found;
 * a cancelled choice ends the lookup. Either source fills disc_, which reaches the done callback
 * only when an album was found.
 */
#include "ui/CdLookup.h"

#include "cddb/CddbSettings.h"
#include "common/PrivateProfile.h"
#include "musicbrainz/Lookup.h"
#include "tags/Genres.h"

namespace quaverly::ui {
namespace {
constexpr const char* kNoReleaseChosen = "没有选择专辑";
}  // namespace

// Adapts the CDDB client's status and chooser interfaces to the callbacks. It keeps a reference to
// them, so it must not outlive the lookup; Run holds it as a local.
class CCdLookup::Reporter : public cddb::ICddbStatus, public cddb::IMatchChooser {
 public:
  Reporter(const Callbacks& callbacks, std::stop_token stop) : callbacks_(callbacks), stop_(std::move(stop)) {}
  // Server lines: the failure's text carries what the user needs.
  void AddStatus(const std::string&) override {}
  void SetProgress(const std::string& text) override {
    if (callbacks_.progress) callbacks_.progress(text);
  }
  std::optional<std::size_t> ChooseMatch(const std::vector<cddb::CddbMatch>& matches) override {
    // Without a chooser the answer is the same as a cancel.
    return callbacks_.choose ? callbacks_.choose(matches, stop_) : std::nullopt;
  }

 private:
  const Callbacks& callbacks_;
  std::stop_token stop_;
};

// The disc is held by shared_ptr so that the receiver of done can keep it after the lookup is
// gone.
CCdLookup::CCdLookup(cd::CDInfo disc, AppPaths paths, Callbacks callbacks)
    : disc_(std::make_shared<cd::CDInfo>(std::move(disc))),
      paths_(std::move(paths)),
      callbacks_(std::move(callbacks)),
      thread_([this](std::stop_token stop) { Run(std::move(stop)); }) {}

CCdLookup::~CCdLookup() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

// `result` is set on every path, and kFound may come with an error in it.
CCdLookup::Outcome CCdLookup::LookUpMusicBrainz(std::stop_token stop, Result& result) {
  const cddb::CddbSettings settings = cddb::CddbSettings::Load(paths_);
  auto lookupSettings = musicbrainz::LookupSettings::Read(PrivateProfile::Load(settings.iniFile));
  lookupSettings.contact = settings.emailAddress;
  if (callbacks_.progress) callbacks_.progress("MusicBrainz");
  musicbrainz::Lookup lookup(lookupSettings, settings.HttpOptions(), paths_.dataDir, stop);
  const auto answer = lookup.LookUp(*disc_);
  // Any failed answer counts as not found, which lets Run try CDDB.
  if (!answer) {
    result = answer.status();
    return Outcome::kNotFound;
  }
  std::optional<std::size_t> chosen;
  // A single release is taken without asking.
  if (answer->releases.size() == 1) chosen = 0;
  else if (callbacks_.chooseRelease) chosen = callbacks_.chooseRelease(answer->releases, stop);
  // An index out of range is treated like no choice. kCancelled, unlike kNotFound, keeps Run from
  // asking CDDB after the user declined.
  if (!chosen || *chosen >= answer->releases.size()) {
    result = Result::Error(kNoReleaseChosen);
    return Outcome::kCancelled;
  }
  GenreTable genres(settings.GenreFile());
  // The album is found even when keeping it failed; the failure is shown.
  result = musicbrainz::AdoptRelease(answer->releases[*chosen], *disc_, settings, genres, paths_.dataDir);
  return Outcome::kFound;
}

void CCdLookup::Run(std::stop_token stop) {
  const cddb::CddbSettings settings = cddb::CddbSettings::Load(paths_);
  const auto order = musicbrainz::LookupSettings::Read(PrivateProfile::Load(settings.iniFile)).order;
  Result result;
  std::shared_ptr<cd::CDInfo> found;
  // Starting as kNotFound sends the CDDB-only order straight to the second branch.
  Outcome outcome = Outcome::kNotFound;
  if (order != musicbrainz::SourceOrder::kCddbOnly) outcome = LookUpMusicBrainz(stop, result);
  if (outcome == Outcome::kFound) {
    found = disc_;
  } else if (outcome == Outcome::kNotFound && order != musicbrainz::SourceOrder::kMusicBrainzOnly &&
             !stop.stop_requested()) {
    // Kept aside because the CDDB query overwrites `result`, and the combined message needs both
    // texts.
    const Result musicBrainz = result;
    GenreTable genres(settings.GenreFile());
    Reporter reporter(callbacks_, stop);
    {
      // The inner scope destroys the client before the disc is changed below.
      cddb::CCddb cddb(*disc_, settings, genres, &reporter, &reporter, stop);
      result = cddb.QueryRemote();
    }
    if (result) {
      // The texts are CDDB's now: no MusicBrainz credits go with them.
      disc_->ClearCredits();
      disc_->fromCdText = false;
      (void)musicbrainz::ForgetChosenRelease(paths_.dataDir, *disc_);
      found = disc_;
    } else if (order == musicbrainz::SourceOrder::kMusicBrainzThenCddb) {
      // Only when both sources were tried; with CDDB alone its own error stands.
      result = Result::Error("MusicBrainz: " + musicBrainz.text() + "\nCDDB: " + result.text());
    }
  }
  // An album that was found but could not be kept arrives as an error together with a disc, so the
  // receiver must look at both.
  if (callbacks_.done) callbacks_.done(std::move(result), std::move(found));
}

}  // namespace quaverly::ui
