/*
 * Collects one meter per finished target, then derives the gain values and writes them as tags.
 * Add and WriteTags share files_ under mutex_. WriteTags belongs after the last Add, because the
 * album values cover only the files present when it runs.
 */
#include "encoders/AlbumGain.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "tags/TargetTags.h"

namespace quaverly {

void AlbumGain::Add(const std::string& target, LoudnessMeter meter) {
  std::lock_guard lock(mutex_);
  files_.push_back({target, std::move(meter)});
}

Result AlbumGain::WriteTags() {
  std::lock_guard lock(mutex_);
  std::string failures;
  std::map<std::filesystem::path, std::vector<const Measured*>> albums;
  // The map holds pointers into files_; they stay valid because the lock keeps Add from growing
  // the vector.
  for (const Measured& file : files_) albums[std::filesystem::path(file.target).parent_path()].push_back(&file);
  for (const auto& [folder, files] : albums) {
    std::vector<const LoudnessMeter*> meters;
    double albumPeak = 0;
    for (const Measured* file : files) {
      meters.push_back(&file->meter);
      albumPeak = std::max(albumPeak, file->meter.Peak());
    }
    const std::optional<double> albumLoudness = LoudnessMeter::LoudnessOf(meters);
    for (const Measured* file : files) {
      std::optional<ReplayGainValues> values = TrackReplayGain(file->meter);
      if (!values) continue;  // silence has no gain to give
      if (albumLoudness) SetAlbumReplayGain(*values, *albumLoudness, albumPeak);
      // A failure is noted and the loop goes on, so one unwritable target does not cost the others
      // their tags.
      if (Result written = WriteReplayGain(file->target, *values); !written)
        failures += (failures.empty() ? "" : "\n") + file->target + ": " + written.text();
    }
  }
  return failures.empty() ? Result::Ok() : Result::Error(failures);
}

}  // namespace quaverly
