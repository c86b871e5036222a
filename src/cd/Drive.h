#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "cd/CdLayer.h"
#include "cd/CdText.h"
#include "cd/TrackExtraction.h"
#include "common/Result.h"
#include "virtual_drive/SubChannel.h"

namespace quaverly::cd {

class CAspiCD;
class CDInfo;
class IAlbumInfoSource;
struct DriveParams;

struct DriveInfo {
  std::string name;    // the settings-section name: the model, or "(n)" for a further drive of a model
  std::string model;   // the INQUIRY vendor and product
  std::string device;  // "/dev/sr0", "virtual"
};

// The drives of the installed CD layer, brought up from `iniFile` for as
// long as this lives: the layer is taken down with it.
class DriveSession {
 public:
  // An error when no CD layer lives or no drive was found.
  static ResultOf<DriveSession> Start(const std::filesystem::path& iniFile, const CdInitOptions& options = {});
  DriveSession(DriveSession&& other) noexcept : up_(std::exchange(other.up_, false)) {}
  DriveSession& operator=(DriveSession&& other) noexcept;
  ~DriveSession();

  // In the order of the drive indexes.
  std::vector<DriveInfo> List() const;

 private:
  DriveSession() = default;
  void TakeDown();
  bool up_ = false;
};

// Why the virtual drive of the settings is not among the drives; empty
// when it is or none is configured.
std::string DriveProblem();

// What stood in the way of reading a disc.
enum class DiscFault { kNone, kNotReady, kUnreadableToc, kNoTracks, kNoAudio };

struct [[nodiscard]] DiscRead {
  DiscFault fault = DiscFault::kNone;
  std::string tocError;  // with kUnreadableToc: why
  bool ok() const { return fault == DiscFault::kNone; }
  // The fault in words, for logs and the command line.
  std::string Text() const;
};

struct DiscReadOptions {
  IAlbumInfoSource* known = nullptr;  // the album texts this machine has
  bool requireAudio = false;          // a disc without an audio track is a fault
};

// One track's extraction, open while this lives: the drive leaves audio
// mode and unlocks its tray when it goes.
class TrackReader {
 public:
  explicit TrackReader(std::unique_ptr<TrackExtraction> extraction) : extraction_(std::move(extraction)) {}

  // The most one chunk delivers: the buffer Next needs.
  int32_t chunkBytes() const { return extraction_->chunkBytes(); }
  Chunk Next(std::span<uint8_t> buffer, std::stop_token stop) { return extraction_->Next(buffer, std::move(stop)); }
  int32_t peak() const { return extraction_->peak(); }
  // 0..99: the chunk that comes back kDone marks completion.
  int percent() const;
  int jitterErrors() const { return extraction_->jitterErrors(); }
  int jitterPosition() const { return extraction_->jitterPosition(); }

 private:
  std::unique_ptr<TrackExtraction> extraction_;
};

// One drive of the installed CD layer. Every operation makes it the active
// drive first; the layer has one instance, so one operation at a time.
class Drive {
 public:
  // Room for the CD-Text of any disc: 8 blocks of 255 packs at most.
  static constexpr std::size_t kCdTextAnswerBytes = 4 + 18 * 2048;
  // Drive `index`, or the active one; an error when the layer is not up or
  // there is no such drive. Sends nothing to the drive.
  static ResultOf<Drive> Open(std::optional<int> index = std::nullopt);

  int index() const { return index_; }
  DriveInfo Info() const;
  // The drive's settings as the layer holds them; a change lasts until the
  // settings are read again (the settings file stays as it is).
  DriveParams& Settings();

  // TEST UNIT READY.
  bool Ready();
  // Ready check, table of contents into `disc`, then the album texts
  // `options.known` has for it, else the disc's CD-Text.
  DiscRead ReadDisc(CDInfo& disc, const DiscReadOptions& options = {});
  // The CD-Text of the disc (READ TOC format 5).
  ResultOf<CdText> ReadCdText();
  // The extraction of sectors first..last (inclusive) in the drive's
  // nRippingMode; an error with an invalid mode or unusable settings.
  ResultOf<TrackReader> OpenTrack(int32_t first, int32_t last);
  void LockTray(bool lock);
  Result Eject();
  Result Load();

  // The Q sub-channel where the head is (READ SUB-CHANNEL, current position).
  ResultOf<subq::QFrame> ReadPosition();
  // The disc's media catalogue number; empty when the disc has none.
  ResultOf<std::string> ReadCatalogNumber();
  // The ISRC of `track`; empty when the track has none.
  ResultOf<std::string> ReadIsrc(int track);
  // The Q frames of sectors first..first+count-1 (READ CD with formatted Q);
  // nullopt for a frame whose CRC fails. An error when the drive cannot.
  ResultOf<std::vector<std::optional<subq::QFrame>>> ReadQ(int32_t first, int32_t count);

 private:
  Drive(CAspiCD& instance, int index) : instance_(&instance), index_(index) {}
  CAspiCD& Activate();

  CAspiCD* instance_;
  int index_;
};

}  // namespace quaverly::cd
