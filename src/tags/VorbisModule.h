#pragma once
#include <filesystem>
#include <memory>

#include "common/Result.h"
#include "common/SharedModule.h"
#include "vorbis_api.h"

namespace quaverly {

// Vorbis.so with its seven entry points. The converter loads one on first
// use; the media information reader keeps one for its Ogg files.
struct VorbisModule {
  SharedModule module;
  VB_ENC_OPEN encOpen = nullptr;
  VB_ENC_WRITE encWrite = nullptr;
  VB_ENC_CLOSE encClose = nullptr;
  VB_VERSION version = nullptr;
  VB_DEC_OPEN decOpen = nullptr;
  VB_DEC_READ decRead = nullptr;
  VB_DEC_CLOSE decClose = nullptr;
  VorbisVersion versionRecord{};

  // Loads `programDir`/Vorbis.so and looks up the entry points; the error
  // says why it cannot be used ("Unable to get Vorbis interfaces" when a
  // name is missing).
  static ResultOf<std::unique_ptr<VorbisModule>> Open(const std::filesystem::path& programDir);
  // The same, null on failure.
  static std::unique_ptr<VorbisModule> Load(const std::filesystem::path& programDir);
};

}  // namespace quaverly
