/*
 * Loads the settings, obtains the cover bytes through a Lookup, from its kept file or the network,
 * and wraps them with their MIME type in a shared read-only object.
 */
#include "musicbrainz/ReleaseCover.h"

#include "cddb/CddbSettings.h"
#include "common/PrivateProfile.h"
#include "musicbrainz/Lookup.h"
#include "tags/TagMapping.h"

namespace quaverly::musicbrainz {

ResultOf<std::shared_ptr<const CoverArt>> ReleaseFrontCover(const std::string& releaseId, const AppPaths& paths,
                                                            std::stop_token stop) {
  if (releaseId.empty()) return std::shared_ptr<const CoverArt>();
  const cddb::CddbSettings settings = cddb::CddbSettings::Load(paths);
  auto lookupSettings = LookupSettings::Read(PrivateProfile::Load(settings.iniFile));
  if (!lookupSettings.coverArt) return std::shared_ptr<const CoverArt>();
  // LookupSettings::Read does not fill the contact, so it is set here before the Lookup copies the
  // settings and builds its User-Agent from them.
  lookupSettings.contact = settings.emailAddress;
  Lookup lookup(lookupSettings, settings.HttpOptions(), paths.dataDir, std::move(stop));
  const auto bytes = lookup.KeptFrontCover(releaseId);
  if (!bytes) return bytes.status();
  auto cover = std::make_shared<CoverArt>();
  cover->data.assign(bytes->begin(), bytes->end());
  // Derived from the bytes, so it has to follow the assignment.
  cover->mimeType = ImageMimeType(cover->data);
  return std::shared_ptr<const CoverArt>(std::move(cover));
}

}  // namespace quaverly::musicbrainz
