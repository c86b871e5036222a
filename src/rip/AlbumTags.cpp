/*
 * Adds the album tags and cover to a finished rip target, and saves the cover as an image file in
 * a folder.
 */
#include "rip/AlbumTags.h"

#include "common/FileWrite.h"
#include "tags/TagMapping.h"

namespace quaverly::rip {

Result WriteAlbumTags(const RipTask& task) {
  if (task.targetKind == "wav" || task.targetPath.extension() == ".wav") return Result::Ok();
  if (!CanHoldTags(task.targetPath.string())) return Result::Ok();
  TagRecord record = task.albumTags;
  // The task's cover takes the place of one in the album tags only when it holds image data.
  if (task.cover && !task.cover->data.empty()) record.cover = *task.cover;
  if (record.Empty()) return Result::Ok();
  return WriteTagRecord(task.targetPath.string(), record);
}

Result SaveCoverFile(const CoverArt& cover, const std::filesystem::path& folder) {
  // Any type other than image/png gets the .jpg name.
  const std::filesystem::path path = folder / (cover.mimeType == "image/png" ? "cover.png" : "cover.jpg");
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return Result::Ok();
  const std::string_view bytes(reinterpret_cast<const char*>(cover.data.data()), cover.data.size());
  return WriteFileAtomically(path, bytes, false);
}

}  // namespace quaverly::rip
