/*
 * Gives the program handles on the CD layer: DriveSession starts and ends the layer's instance,
 * Drive sends commands to one drive of it, and TrackReader runs an extraction. A Drive holds just
 * a pointer to the instance and an index, so it must not be used after the session has ended. The
 * instance has one active drive shared by the handles, which is why commands go through Activate
 * first. Failures come back as results with a text for the user.
 */
#include "cd/Drive.h"

#include <algorithm>
#include <array>

#include "cd/AspiCD.h"
#include "cd/CDInfo.h"
#include "cd/SgAspiEmulation.h"

namespace quaverly::cd {

ResultOf<DriveSession> DriveSession::Start(const std::filesystem::path& iniFile, const CdInitOptions& options) {
  CdLayer* layer = CdLayer::Installed();
  if (!layer) return Result::Error("no CD layer");
  if (layer->Init(iniFile, options) != 0) return Result::Error("no CD drive found");
  DriveSession session;
  // Set only after Init succeeded, so a failed start leaves no session that would call DeInit.
  session.up_ = true;
  return session;
}

DriveSession& DriveSession::operator=(DriveSession&& other) noexcept {
  // Without this check, assigning a session to itself would take it down.
  if (this != &other) {
    TakeDown();
    // Clearing the other's flag leaves its destructor nothing to do, so the layer is not taken
    // down while this session holds it.
    up_ = std::exchange(other.up_, false);
  }
  return *this;
}

DriveSession::~DriveSession() { TakeDown(); }

void DriveSession::TakeDown() {
  // The flag is cleared first, which makes a second call do nothing.
  if (!std::exchange(up_, false)) return;
  if (CdLayer* layer = CdLayer::Installed()) layer->DeInit();
}

std::vector<DriveInfo> DriveSession::List() const {
  std::vector<DriveInfo> drives;
  for (int i = 0;; ++i) {
    ResultOf<Drive> drive = Drive::Open(i);
    // Open refuses the first index past the last drive, and that ends the list; with no drives it
    // is empty at once.
    if (!drive) break;
    drives.push_back(drive->Info());
  }
  return drives;
}

std::string DriveProblem() {
  const CdLayer* layer = CdLayer::Installed();
  return layer ? layer->driveProblem() : std::string();
}

std::string DiscRead::Text() const {
  switch (fault) {
    case DiscFault::kNone: return {};
    case DiscFault::kNotReady: return "the drive has no disc ready";
    case DiscFault::kUnreadableToc: return "cannot read the table of contents: " + tocError;
    case DiscFault::kNoTracks: return "the disc has no table of contents";
    case DiscFault::kNoAudio: return "the disc has no audio track";
  }
  return {};
}

int TrackReader::percent() const { return std::min(extraction_->percent(), 99); }

ResultOf<Drive> Drive::Open(std::optional<int> index) {
  const CdLayer* layer = CdLayer::Installed();
  CAspiCD* instance = layer ? layer->instance() : nullptr;
  if (!instance || instance->DriveCount() == 0) return Result::Error("no CD drive");
  // Without an index the handle is bound to the drive active now and stays with it when another
  // becomes active later.
  const int n = index.value_or(instance->ActiveDrive());
  if (n < 0 || n >= instance->DriveCount())
    return Result::Error("there is no drive " + std::to_string(n) + " (drives: " +
                         std::to_string(instance->DriveCount()) + ")");
  return Drive(*instance, n);
}

// Must precede each command, since another handle may have made its own drive active in between.
CAspiCD& Drive::Activate() {
  instance_->SetActive(index_);
  return *instance_;
}

DriveInfo Drive::Info() const {
  const DriveParams& d = instance_->Drive(index_);
  // Only this transport can name a device; with another, or none, the device text stays empty.
  const auto* emulation = dynamic_cast<const SgAspiEmulation*>(instance_->transport());
  return {d.name, d.model, emulation ? emulation->DeviceAt(d.adapter, d.target, d.LUN) : std::string()};
}

DriveParams& Drive::Settings() { return instance_->Drive(index_); }

bool Drive::Ready() { return Activate().TestUnitReady() == SS_COMP; }

DiscRead Drive::ReadDisc(CDInfo& disc, const DiscReadOptions& options) {
  // Ready goes first also because it makes this drive the active one: ReadToc is passed no drive.
  if (!Ready()) return {DiscFault::kNotReady, {}};
  if (const Result toc = disc.ReadToc(); !toc) return {DiscFault::kUnreadableToc, toc.text()};
  if (disc.trackCount < 1) return {DiscFault::kNoTracks, {}};
  if (options.requireAudio) {
    bool audio = false;
    for (int i = 0; i < disc.trackCount && i < CDInfo::kMaxEntries - 1; ++i)
      audio = audio || disc.IsAudioTrack(disc.tracks[i].trackNumber);
    if (!audio) return {DiscFault::kNoAudio, {}};
  }
  // The disc's own texts count only when no database knows it. A drive
  // that refuses the command reads no CD-Text: that is no fault of the disc.
  if (!disc.ReadCDInfo(options.known))
    if (const auto text = ReadCdText()) FillFromCdText(*text, disc);
  return {};
}

ResultOf<CdText> Drive::ReadCdText() {
  std::vector<uint8_t> answer(kCdTextAnswerBytes);
  // The whole buffer goes to the parser, which takes the used length from the answer's own header.
  if (const Result read = Activate().ReadCdText(answer); !read) return read;
  return ParseCdTextPacks(answer);
}

ResultOf<TrackReader> Drive::OpenTrack(int32_t first, int32_t last) {
  auto extraction = TrackExtraction::Open(Activate(), first, last);
  if (!extraction) return extraction.status();
  return TrackReader(std::move(*extraction));
}

void Drive::LockTray(bool lock) { Activate().PreventMediaRemoval(lock); }

Result Drive::Eject() {
  if (Activate().EjectOrLoad(false) != SS_COMP) return Result::Error("The disc could not be ejected");
  return Result::Ok();
}

Result Drive::Load() {
  if (Activate().EjectOrLoad(true) != SS_COMP) return Result::Error("The tray could not be closed");
  return Result::Ok();
}

namespace {

// The characters of a READ SUB-CHANNEL catalogue or ISRC answer, when its
// valid bit is set.
std::string ValidText(std::span<const uint8_t> answer, std::size_t length) {
  // A clear valid bit gives an empty text, which the callers return as a success: the disc carries
  // no number, but the read worked.
  if (!(answer[8] & 0x80)) return {};
  std::string text(reinterpret_cast<const char*>(answer.data() + 9), length);
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  return text;
}

}  // namespace

// Reads the position under the head. The sector numbers are big-endian: bytes 0, 0, 1, 44 give
// 300, and FF FF FF 6A gives -150. Each byte that is shifted is widened to uint32_t first, so a
// high top byte does not overflow a signed int.
ResultOf<subq::QFrame> Drive::ReadPosition() {
  std::array<uint8_t, 16> answer{};
  if (Result read = Activate().ReadSubChannel(1, 0, answer); !read) return read;
  subq::QFrame q;
  q.control = answer[5] & 0x0F;
  q.track = answer[6];
  q.index = answer[7];
  q.absolute = static_cast<int32_t>(uint32_t{answer[8]} << 24 | uint32_t{answer[9]} << 16 | uint32_t{answer[10]} << 8 | answer[11]);
  q.relative = static_cast<int32_t>(uint32_t{answer[12]} << 24 | uint32_t{answer[13]} << 16 | uint32_t{answer[14]} << 8 | answer[15]);
  return q;
}

ResultOf<std::string> Drive::ReadCatalogNumber() {
  std::array<uint8_t, 24> answer{};
  if (Result read = Activate().ReadSubChannel(2, 0, answer); !read) return read;
  // The text starts at byte 9, so 13 characters end at byte 21, within the 24 of the answer.
  return ValidText(answer, 13);
}

ResultOf<std::string> Drive::ReadIsrc(int track) {
  std::array<uint8_t, 24> answer{};
  if (Result read = Activate().ReadSubChannel(3, static_cast<uint8_t>(track), answer); !read) return read;
  return ValidText(answer, 12);
}

ResultOf<std::vector<std::optional<subq::QFrame>>> Drive::ReadQ(int32_t first, int32_t count) {
  constexpr std::size_t kStride = kSectorBytes + subq::kFrameBytes;
  // A negative count would turn into a huge buffer size in the cast below.
  if (count < 0) return Result::Error("READ CD: negative sector count");
  std::vector<uint8_t> buffer(static_cast<std::size_t>(count) * kStride);
  if (Result read = Activate().ReadCdWithQ(first, static_cast<uint32_t>(count), buffer); !read) return read;
  std::vector<std::optional<subq::QFrame>> frames;
  frames.reserve(static_cast<std::size_t>(count));
  // Each sector's audio is followed by its Q frame, so the first frame lies at kSectorBytes and
  // the next one kStride later. Entry k of the result belongs to the sector asked for as first +
  // k; a frame that cannot be decoded still takes its place, which keeps the numbering.
  for (std::size_t at = kSectorBytes; at < buffer.size(); at += kStride)
    frames.push_back(subq::DecodeQ(std::span<const uint8_t, subq::kFrameBytes>(buffer.data() + at, subq::kFrameBytes)));
  return frames;
}

}  // namespace quaverly::cd
