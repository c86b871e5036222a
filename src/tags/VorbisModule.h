#pragma once
#include <filesystem>
#include <memory>

#include "common/Result.h"
#include "common/SharedModule.h"
#include "vorbis_api.h"

namespace quaverly {

// Vorbis.so with its seven entry points, loaded once per process: the
// converter, the rip encoder and the media information reader share it.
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

  // `programDir`/Vorbis.so with its entry points looked up: the one already
  // loaded while anyone holds it, else loaded now (and unloaded when the
  // last holder lets go). The error says why it cannot be used ("Unable to
  // get Vorbis interfaces" when a name is missing); a failure is not kept,
  // so a later call tries again.
  static ResultOf<std::shared_ptr<const VorbisModule>> Open(const std::filesystem::path& programDir);
  // The same, null on failure.
  static std::shared_ptr<const VorbisModule> Load(const std::filesystem::path& programDir);
};

}  // namespace quaverly
