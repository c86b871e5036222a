/*
 * Answers SCSI commands the way a CD drive would, with a disc image as the medium and configurable
 * faults mixed in. Execute is the way in: it takes the mutex, records the command, checks for a
 * disc and hands over to a handler by opcode. The handlers take no lock themselves and count on
 * Execute holding it. State carries over between commands: MODE SELECT sets the block length that
 * READ(10) and READ(12) follow, a successful read moves the head that READ SUB-CHANNEL reports on,
 * and a lost medium makes later commands fail.
 */
#include "virtual_drive/VirtualDrive.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "virtual_drive/CdTextPacks.h"
#include "virtual_drive/SubChannel.h"

namespace quaverly::vdrive {
namespace {

constexpr int kUserDataBytes = 2048;
constexpr int kUserDataOffset = 16;  // sync and header of a Mode 1 sector

// These readers check no bounds; the caller must have made sure that the bytes exist.
uint32_t Be16(std::span<const uint8_t> b, std::size_t at) { return (uint32_t{b[at]} << 8) | b[at + 1]; }
uint32_t Be24(std::span<const uint8_t> b, std::size_t at) { return (Be16(b, at) << 8) | b[at + 2]; }
uint32_t Be32(std::span<const uint8_t> b, std::size_t at) { return (Be16(b, at) << 16) | Be16(b, at + 2); }

void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Fixed-width INQUIRY field: short text is filled up with spaces, long text is cut, and no
// terminator is written.
void PadCopy(char* field, std::size_t size, const std::string& text) {
  std::memset(field, ' ', size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

// Q frames of the catalogue number and of a track's ISRC come at these
// sectors of every hundred, in place of a position frame.
constexpr int32_t kCatalogFrameAt = 50;
constexpr int32_t kIsrcFrameAt = 75;
constexpr std::size_t kSubChannelNone = 0;
constexpr std::size_t kSubChannelQ = 2;  // READ CD: formatted Q after each sector

// The table of contents, the Q frames and the ISRC answer take their CONTROL bits from here, so
// they agree about a track.
uint8_t ControlOf(const ImageTrack& t) {
  return static_cast<uint8_t>((t.audio ? 0 : subq::kControlData) | (t.preemphasis ? subq::kControlPreEmphasis : 0) |
                              (t.copyPermitted ? subq::kControlCopyPermitted : 0) |
                              (t.fourChannel ? subq::kControlFourChannel : 0));
}

// Plain binary after a zero byte, unlike the BCD form inside a Q frame; 4650 becomes 0, 1, 2, 0.
// The value must not be negative.
void PutMsf(uint8_t* p, int32_t sectors) {
  p[0] = 0;
  p[1] = static_cast<uint8_t>(sectors / 4500);
  p[2] = static_cast<uint8_t>(sectors / 75 % 60);
  p[3] = static_cast<uint8_t>(sectors % 75);
}

// How a read command asks for its sectors.
struct ReadRequest {
  int32_t lba = 0;
  uint32_t count = 0;
  bool raw = true;          // 2,352 bytes a sector; else 2,048 bytes of user data
  bool audioOnly = false;   // READ CD with the CD-DA sector type
  bool noData = false;      // READ CD with an empty field selection
  std::size_t subChannel = kSubChannelNone;
};

}  // namespace

// Fixed-format sense data: 0x70 marks a current error, and byte 7 counts the 10 bytes that follow
// it, which makes 18 in all.
ScsiReply CheckCondition(uint8_t key, uint8_t code, uint8_t qualifier) {
  ScsiReply r;
  r.status = kStatusCheckCondition;
  r.sense.assign(18, 0);
  r.sense[0] = 0x70;
  r.sense[2] = key;
  r.sense[7] = 10;
  r.sense[12] = code;
  r.sense[13] = qualifier;
  return r;
}

// random_ is seeded from the member config_, because the parameter has been moved from by then;
// config_ must therefore be declared before random_.
VirtualDrive::VirtualDrive(VirtualDriveConfig config, std::unique_ptr<DiscImage> image)
    : config_(std::move(config)), image_(std::move(image)), random_(config_.faults.seed) {}

// Returns nullptr and fills `error` when the image cannot be opened; on success `error` is left
// untouched.
std::unique_ptr<VirtualDrive> VirtualDrive::Create(const VirtualDriveConfig& config, std::string& error) {
  auto image = DiscImage::Open(config.image);
  if (!image) {
    error = image.text();
    return nullptr;
  }
  return std::make_unique<VirtualDrive>(config, std::move(image).value());
}

// Returns a copy made under the lock, so the caller can go through it while other threads send
// commands.
std::vector<RecordedCommand> VirtualDrive::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

void VirtualDrive::ClearCommands() {
  std::lock_guard lock(mutex_);
  commands_.clear();
}

// This and the getters below share the mutex with Execute, so they wait for a running command, its
// simulated delay included.
int VirtualDrive::blockLength() const {
  std::lock_guard lock(mutex_);
  return blockLength_;
}
uint8_t VirtualDrive::density() const {
  std::lock_guard lock(mutex_);
  return density_;
}
int VirtualDrive::speedKBs() const {
  std::lock_guard lock(mutex_);
  return speedKBs_;
}
int VirtualDrive::speedPageValue() const {
  std::lock_guard lock(mutex_);
  return speedPage_;
}
bool VirtualDrive::locked() const {
  std::lock_guard lock(mutex_);
  return locked_;
}
bool VirtualDrive::trayOpen() const {
  std::lock_guard lock(mutex_);
  return trayOpen_;
}
bool VirtualDrive::mediumGone() const {
  std::lock_guard lock(mutex_);
  return mediumGone_;
}

// Records the command before checking it, so refused and malformed commands show up in Commands()
// too. The recorded length is the size of the caller's buffer, not what was transferred.
ScsiReply VirtualDrive::Execute(std::span<const uint8_t> cdb, DataDirection direction, std::span<uint8_t> data) {
  std::lock_guard lock(mutex_);
  RecordedCommand rec;
  rec.cdb.assign(cdb.begin(), cdb.end());
  rec.direction = direction;
  rec.length = static_cast<uint32_t>(data.size());
  if (direction == DataDirection::kOut) rec.dataOut.assign(data.begin(), data.end());
  commands_.push_back(std::move(rec));
  // Six bytes is the shortest command block; this check covers the reads of cdb[4] below. Handlers
  // of longer commands need their own length checks.
  if (cdb.size() < 6) return CheckCondition(kSenseIllegalRequest, 0x20, 0);

  // Without a disc only the commands that need none are answered.
  const bool needsMedium = cdb[0] != 0x12 && cdb[0] != 0x1E && cdb[0] != 0x1B && cdb[0] != 0x15 && cdb[0] != 0x55 &&
                           cdb[0] != 0xBB;
  // The qualifier tells an open tray (0x02) from a disc that has vanished (0x00); the open tray
  // wins when both hold.
  if (needsMedium && (trayOpen_ || mediumGone_))
    return CheckCondition(kSenseNotReady, kAscMediumNotPresent, trayOpen_ ? 0x02 : 0x00);

  switch (cdb[0]) {
    case 0x00:  // TEST UNIT READY
      return {};
    case 0x12:
      return Inquiry(cdb, data);
    case 0x1E:  // PREVENT/ALLOW MEDIUM REMOVAL
      locked_ = (cdb[4] & 1) != 0;
      return {};
    case 0x1B:  // START STOP UNIT: with LoEj, the start bit loads, else ejects
      if (cdb[4] & 0x02) {
        // The lock stops only an eject; loading is still allowed. Closing the tray does not reset
        // mediumGone_.
        if (locked_ && !(cdb[4] & 0x01)) return CheckCondition(kSenseIllegalRequest, 0x53, 0x02);  // removal prevented
        trayOpen_ = !(cdb[4] & 0x01);
      }
      return {};
    case 0x43:
      // A command block that is too short leaves the switch and gets the same answer as an unknown
      // opcode.
      if (cdb.size() < 10) break;
      return ReadToc(cdb, data);
    case 0x42:
      if (cdb.size() < 10) break;
      return ReadSubChannel(cdb, data);
    case 0x15:
    case 0x55:
      return ModeSelect(cdb, data);
    case 0xBB:  // SET CD SPEED
      if (cdb.size() < 12) break;
      // The speed is stored for speedKBs() and does not slow down Read, whose only delay is the
      // configured one.
      speedKBs_ = static_cast<int>(Be16(cdb, 2));
      return {};
    case 0xBE:
    case 0x28:
    case 0xA8:
    case 0xD4:
    case 0xD5:
    case 0xD8:
      return Read(cdb, data);
    default:
      break;
  }
  return CheckCondition(kSenseIllegalRequest, 0x20, 0);  // invalid command operation code
}

ScsiReply VirtualDrive::Inquiry(std::span<const uint8_t> cdb, std::span<uint8_t> data) const {
  uint8_t answer[36] = {};
  answer[0] = 0x05;  // CD/DVD device
  answer[1] = 0x80;  // removable medium
  answer[2] = 0x05;
  answer[3] = 0x02;
  // Additional length: the 31 bytes after this one, 36 in all.
  answer[4] = 31;
  PadCopy(reinterpret_cast<char*>(answer + 8), 8, config_.vendor);
  PadCopy(reinterpret_cast<char*>(answer + 16), 16, config_.product);
  PadCopy(reinterpret_cast<char*>(answer + 32), 4, config_.revision);
  ScsiReply r;
  // The smallest of answer, buffer and allocation length decides, so a host asking for 5 bytes
  // gets 5 and can still learn the full size from byte 4.
  r.transferred = static_cast<uint32_t>(std::min<std::size_t>({sizeof answer, data.size(), cdb[4]}));
  std::memcpy(data.data(), answer, r.transferred);
  return r;
}

// Serves two formats: 5, the CD-Text packs, and 0, the track list. Execute has already made sure
// of ten command bytes.
ScsiReply VirtualDrive::ReadToc(std::span<const uint8_t> cdb, std::span<uint8_t> data) const {
  const int format = cdb[2] & 0x0F;
  if (format == 5) {
    const std::vector<uint8_t> text = CdTextAnswer(*image_);
    ScsiReply r;
    r.transferred = static_cast<uint32_t>(std::min<std::size_t>({text.size(), data.size(), Be16(cdb, 7)}));
    std::memcpy(data.data(), text.data(), r.transferred);
    return r;
  }
  // A format may also be given in the top two bits of byte 9; anything but zero there is refused.
  if (format != 0 || (cdb[9] >> 6) != 0) return CheckCondition(kSenseIllegalRequest, 0x24, 0);
  const bool msf = (cdb[1] & 0x02) != 0;
  // Starting track 0 means from the first one.
  const int firstWanted = cdb[6] == 0 ? 1 : cdb[6];
  const auto& tracks = image_->tracks();
  std::vector<uint8_t> answer(4);
  auto add = [&](uint8_t control, uint8_t number, int32_t lba) {
    // The high nibble 1 is the ADR value for position data; the low nibble holds the CONTROL bits.
    uint8_t d[8] = {0, static_cast<uint8_t>(0x10 | control), number, 0};
    if (msf) {
      // Disc time starts 150 sectors before LBA 0, so LBA 0 is listed as 0:02:00.
      const int32_t p = lba + 150;
      d[5] = static_cast<uint8_t>(p / 4500);
      d[6] = static_cast<uint8_t>(p / 75 % 60);
      d[7] = static_cast<uint8_t>(p % 75);
    } else {
      PutBe32(d + 4, static_cast<uint32_t>(lba));
    }
    answer.insert(answer.end(), d, d + 8);
  };
  // 0xAA asks for the lead-out alone: no track number reaches it, so the loop below adds nothing.
  if (firstWanted > tracks.back().number && firstWanted != 0xAA) return CheckCondition(kSenseIllegalRequest, 0x24, 0);
  for (const ImageTrack& t : tracks)
    if (t.number >= firstWanted) add(ControlOf(t), static_cast<uint8_t>(t.number), t.start);
  add(tracks.back().audio ? 0x00 : subq::kControlData, kLeadOutTrack, image_->leadOut());
  // The length field leaves out its own two bytes: ten tracks and the lead-out make 4 + 11 * 8 =
  // 92 bytes, stored as 90. It gives the full size even when the transfer below is cut, so a host
  // can ask for 4 bytes first and then for the rest.
  const std::size_t dataLength = answer.size() - 2;
  answer[0] = static_cast<uint8_t>(dataLength >> 8);
  answer[1] = static_cast<uint8_t>(dataLength);
  answer[2] = 1;
  answer[3] = static_cast<uint8_t>(tracks.back().number);
  ScsiReply r;
  r.transferred = static_cast<uint32_t>(std::min<std::size_t>({answer.size(), data.size(), Be16(cdb, 7)}));
  std::memcpy(data.data(), answer.data(), r.transferred);
  return r;
}

// Parses the whole parameter list into local values and stores them only at the end, so a refused
// list leaves the block length, density and speed page as they were.
ScsiReply VirtualDrive::ModeSelect(std::span<const uint8_t> cdb, std::span<const uint8_t> data) {
  const bool ten = cdb[0] == 0x55;
  if (ten && cdb.size() < 10) return CheckCondition(kSenseIllegalRequest, 0x20, 0);
  const std::size_t length = ten ? Be16(cdb, 7) : cdb[4];
  // The ten-byte form has an 8-byte header with the descriptor length in bytes 6 and 7; the
  // six-byte form has 4 bytes with it in byte 3.
  const std::size_t header = ten ? 8 : 4;
  if (length > data.size() || length < header) return CheckCondition(kSenseIllegalRequest, 0x1A, 0);
  const std::span<const uint8_t> list = data.first(length);
  const std::size_t descriptors = ten ? Be16(list, 6) : list[3];
  if (header + descriptors > length) return CheckCondition(kSenseIllegalRequest, 0x26, 0);
  int newBlock = blockLength_;
  uint8_t newDensity = density_;
  // Only the first descriptor counts: density in its byte 0, block length in bytes 5 to 7. Without
  // one the current values stay.
  if (descriptors >= 8) {
    newDensity = list[header];
    newBlock = static_cast<int>(Be24(list, header + 5));
    if (newBlock != 2048 && newBlock != kRawSectorBytes) return CheckCondition(kSenseIllegalRequest, 0x26, 0);
  }
  int newSpeedPage = speedPage_;
  // Walks the pages, each a code byte, a length byte and its contents; a page with length 2 moves
  // `at` on by 4. A single byte left over at the end is ignored.
  for (std::size_t at = header + descriptors; at + 2 <= length;) {
    const std::size_t pageLength = list[at + 1];
    if (at + 2 + pageLength > length) return CheckCondition(kSenseIllegalRequest, 0x26, 0);
    // The mask drops the two flag bits above the page code. If the page comes more than once, the
    // last one counts.
    if ((list[at] & 0x3F) == 0x31 && pageLength >= 1) newSpeedPage = list[at + 2];
    at += 2 + pageLength;
  }
  blockLength_ = newBlock;
  density_ = newDensity;
  speedPage_ = newSpeedPage;
  return {};
}

// Copies `count` sectors' worth of bytes starting `shiftBytes` away from the start of `lba`, so a
// shifted copy takes parts of one sector more than it returns. Positions are 64-bit because byte
// offsets on a disc can outgrow 32 bits when computed from a large address.
void VirtualDrive::CopyShifted(int32_t lba, int32_t count, int64_t shiftBytes, uint8_t* out) const {
  const int64_t begin = int64_t{lba} * kRawSectorBytes + shiftBytes;
  const int64_t end = begin + int64_t{count} * kRawSectorBytes;
  std::vector<uint8_t> sector(kRawSectorBytes);
  int64_t pos = begin;
  while (pos < end) {
    // Rounds down for negative positions too. At pos = -4 this gives sector -1 and within = 2348,
    // so 4 bytes of silence come before sector 0; plain division would give sector 0 and a
    // negative offset.
    const int64_t s = pos >= 0 ? pos / kRawSectorBytes : (pos - kRawSectorBytes + 1) / kRawSectorBytes;
    const int64_t within = pos - s * kRawSectorBytes;
    const int64_t n = std::min<int64_t>(kRawSectorBytes - within, end - pos);
    // Beyond the readable area a shifted read sees silence.
    if (s < 0 || s > INT32_MAX || !image_->ReadSector(static_cast<int32_t>(s), sector.data()))
      std::memset(sector.data(), 0, sector.size());
    std::memcpy(out + (pos - begin), sector.data() + within, static_cast<std::size_t>(n));
    pos += n;
  }
}

// Decodes the six read opcodes into one ReadRequest, checks the whole range and the buffer size,
// applies the faults that fail a read, and only then copies data. A request refused by the checks
// therefore triggers no fault and does not move the head.
ScsiReply VirtualDrive::Read(std::span<const uint8_t> cdb, std::span<uint8_t> data) {
  ReadRequest q;
  const uint8_t op = cdb[0];
  const bool twelve = cdb.size() >= 12;
  if ((op == 0xBE || op == 0xA8 || op == 0xD8) && !twelve) return CheckCondition(kSenseIllegalRequest, 0x20, 0);
  if (cdb.size() < 10) return CheckCondition(kSenseIllegalRequest, 0x20, 0);
  // An address with the top bit set turns negative and is refused further down, as no track holds
  // it.
  q.lba = static_cast<int32_t>(Be32(cdb, 2));
  switch (op) {
    case 0xBE:  // READ CD
      q.count = Be24(cdb, 6);
      q.audioOnly = ((cdb[1] >> 2) & 7) == 1;
      // The top five bits of byte 9 select the sector's parts. 0x10, user data alone, gives 2,048
      // bytes for a data sector; other non-empty selections are served as the full raw sector.
      q.noData = (cdb[9] & 0xF8) == 0;
      q.raw = (cdb[9] & 0xF8) != 0x10;  // user data alone is 2,048 bytes of a data sector
      q.subChannel = cdb[10] & 0x07;
      if (q.subChannel != kSubChannelNone && q.subChannel != kSubChannelQ)
        return CheckCondition(kSenseIllegalRequest, 0x24, 0);  // raw P-W is not served
      break;
    case 0x28:  // READ(10) and READ(12) follow the block length of MODE SELECT
      q.count = Be16(cdb, 7);
      q.raw = blockLength_ == kRawSectorBytes;
      break;
    case 0xA8:
      q.count = Be32(cdb, 6);
      q.raw = blockLength_ == kRawSectorBytes;
      break;
    case 0xD4:  // vendor CD-DA reads in 10- and 12-byte forms
      // The count sits one byte later in the 12-byte form.
      q.count = twelve ? Be16(cdb, 8) : Be16(cdb, 7);
      break;
    case 0xD5:
      q.count = Be16(cdb, 7);
      break;
    default:  // 0xD8
      q.count = Be32(cdb, 6);
      break;
  }
  // Nothing to transfer counts as success and leaves the head where it was. An empty field
  // selection with Q still goes on and returns the Q frames alone.
  if (q.count == 0 || (q.noData && q.subChannel == kSubChannelNone)) return {};
  // Refuses counts longer than the disc before going through them sector by sector.
  if (q.count > static_cast<uint32_t>(image_->leadOut()) + 1) return CheckCondition(kSenseIllegalRequest, 0x21, 0);

  bool allAudio = true;
  std::size_t bytes = 0;
  std::vector<std::size_t> sectorBytes;
  for (uint32_t i = 0; i < q.count; ++i) {
    const ImageTrack* t = image_->TrackAt(q.lba + static_cast<int32_t>(i));
    if (!t) return CheckCondition(kSenseIllegalRequest, 0x21, 0);  // logical block address out of range
    // READ(10) and READ(12) refuse audio unless the block length is 2,352. READ CD does not fail
    // here: it returns audio sectors whole even when user data was asked for.
    if (t->audio && !q.raw && (op == 0x28 || op == 0xA8))
      return CheckCondition(kSenseIllegalRequest, 0x64, 0);  // illegal mode for this track
    if (!t->audio && q.audioOnly) return CheckCondition(kSenseIllegalRequest, 0x64, 0);
    allAudio = allAudio && t->audio;
    // Sizes can differ within one request: with user data selected, a data sector and an audio
    // sector make 2048 + 2352 = 4400 bytes.
    sectorBytes.push_back(q.noData ? 0 : (q.raw || t->audio) ? kRawSectorBytes : kUserDataBytes);
    bytes += sectorBytes.back();
  }
  const std::size_t mainBytes = bytes;
  // Q adds 16 bytes a sector, so two audio sectors need 2 * 2368 = 4736.
  if (q.subChannel == kSubChannelQ) bytes += std::size_t{q.count} * subq::kFrameBytes;
  if (bytes > data.size()) return CheckCondition(kSenseIllegalRequest, 0x24, 0);
  const auto& f = config_.faults;
  // Fails as soon as the range reaches the configured sector: with 100, a read of 98 and 99 passes
  // and one of 98 to 100 does not. mediumGone_ stays set, so later commands that need a disc fail
  // in Execute. A negative value turns this off.
  if (f.noMediumFrom >= 0 && int64_t{q.lba} + q.count > f.noMediumFrom) {
    mediumGone_ = true;
    return CheckCondition(kSenseNotReady, kAscMediumNotPresent, 0x00);
  }
  if (f.sectorDelayUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(int64_t{f.sectorDelayUs} * q.count));
  // One bad sector fails the whole request before any data is copied.
  for (uint32_t i = 0; i < q.count; ++i)
    if (f.errorSectors.count(q.lba + static_cast<int32_t>(i)))
      return CheckCondition(kSenseMediumError, 0x11, 0x00);  // unrecovered read error

  if (q.noData) {
  } else if (allAudio) {
    // An audio frame is 4 bytes, so an offset of 6 moves the data by 24. Jitter is drawn once per
    // request and shifts all its sectors alike; requests that include a data sector are not
    // shifted.
    int64_t shiftFrames = f.readOffsetFrames;
    if (f.jitterFrames > 0)
      shiftFrames += std::uniform_int_distribution<int>(-f.jitterFrames, f.jitterFrames)(random_);
    CopyShifted(q.lba, static_cast<int32_t>(q.count), shiftFrames * 4, data.data());
  } else {
    std::vector<uint8_t> sector(kRawSectorBytes);
    uint8_t* out = data.data();
    for (uint32_t i = 0; i < q.count; ++i) {
      const int32_t lba = q.lba + static_cast<int32_t>(i);
      image_->ReadSector(lba, sector.data());
      // Must choose the same size as sectorBytes above, or the Q frames would be put in the wrong
      // places.
      const bool user = !q.raw && !image_->TrackAt(lba)->audio;
      const int n = user ? kUserDataBytes : kRawSectorBytes;
      std::memcpy(out, sector.data() + (user ? kUserDataOffset : 0), static_cast<std::size_t>(n));
      out += n;
    }
  }
  if (allAudio && !f.flakySectors.empty()) {
    for (uint32_t i = 0; i < q.count; ++i) {
      const int32_t lba = q.lba + static_cast<int32_t>(i);
      if (f.flakySectors.count(lba)) Flake(lba, data.data() + std::size_t{i} * kRawSectorBytes);
    }
  }
  // The head rests on the last sector read, which is where READ SUB-CHANNEL takes its position
  // from.
  headLba_ = q.lba + static_cast<int32_t>(q.count) - 1;
  if (q.subChannel == kSubChannelQ) {
    // Each sector's main data is followed by its Q frame.
    const std::vector<uint8_t> main(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(mainBytes));
    // Reads from a copy, since sector i moves 16 * i bytes towards the end and would overwrite
    // sectors not yet moved.
    const uint8_t* from = main.data();
    uint8_t* out = data.data();
    for (uint32_t i = 0; i < q.count; ++i) {
      std::memcpy(out, from, sectorBytes[i]);
      from += sectorBytes[i];
      out += sectorBytes[i];
      // qShift makes the Q frame describe a sector that many places away, while the main data
      // stays put.
      const subq::Frame frame = QFrameAt(q.lba + static_cast<int32_t>(i) + f.qShift);
      out = std::copy(frame.begin(), frame.end(), out);
    }
  }
  ScsiReply r;
  r.transferred = static_cast<uint32_t>(bytes);
  return r;
}

void VirtualDrive::Flake(int32_t lba, uint8_t* sector) {
  // Drawn from the seed, the sector and how often it was read alone: reads
  // of other sectors (the layout's Q probes, another read order) leave
  // these bytes as they are.
  const uint64_t nth = flakyReads_[lba]++;
  const uint64_t seed = config_.faults.seed;
  // seed_seq keeps 32 bits of each value, so the 64-bit seed and counter go in as halves.
  std::seed_seq key{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), static_cast<uint32_t>(lba),
                    static_cast<uint32_t>(nth), static_cast<uint32_t>(nth >> 32)};
  // A generator of its own leaves the jitter sequence of random_ undisturbed.
  std::mt19937 draw(key);
  for (int k = 0; k < config_.faults.flakyBytes; ++k) {
    const auto at = std::uniform_int_distribution<int>(0, kRawSectorBytes - 1)(draw);
    // XOR with 1 to 255 changes the byte at each draw, though a second draw at the same place can
    // undo the first.
    sector[at] ^= static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 255)(draw));
  }
}

// Builds the frame a drive would deliver at `lba`. In the lead-out and between sessions there is
// no track to ask, so CONTROL then follows the type of the last track; between sessions track and
// index stay 0.
subq::Frame VirtualDrive::QFrameAt(int32_t lba) const {
  subq::QFrame q;
  const std::optional<DiscPosition> at = image_->PositionAt(lba);
  const ImageTrack& last = image_->tracks().back();
  const ImageTrack* track = at ? at->image : nullptr;
  q.control = track ? ControlOf(*track) : last.audio ? 0 : subq::kControlData;
  q.absolute = lba;
  q.absoluteFrame = (lba + 150) % 75;
  if (at) {
    q.track = at->track;
    q.index = at->index;
    q.relative = at->relative;
  }
  // The catalogue number takes sectors 50, 150, 250 and so on, the ISRC 75, 175 and so on, the
  // latter only from index 1 onwards. Neither appears in the lead-out. A negative `lba` has a
  // negative remainder and matches neither.
  if (lba % 100 == kCatalogFrameAt && !image_->catalog().empty() && track) {
    q.mode = subq::Mode::kCatalog;
    q.text = image_->catalog();
  } else if (lba % 100 == kIsrcFrameAt && track && at->index > 0 && !track->isrc.empty()) {
    q.mode = subq::Mode::kIsrc;
    q.text = track->isrc;
  }
  subq::Frame frame = subq::EncodeQ(q);
  if (config_.faults.badQSectors.count(lba)) frame[11] ^= 0xA5;  // the CRC no longer matches
  return frame;
}

ScsiReply VirtualDrive::ReadSubChannel(std::span<const uint8_t> cdb, std::span<uint8_t> data) const {
  const bool msf = (cdb[1] & 0x02) != 0;
  const bool subQ = (cdb[2] & 0x40) != 0;
  const int format = cdb[3];
  std::vector<uint8_t> answer = {0, 0x15, 0, 0};  // no current audio status
  if (subQ) {
    if (format == 1) {
      // Going through the encoded frame lets a sector with a spoilt CRC fail here as a medium
      // error. Track and index come from the image instead, because the frame at this sector may
      // be a catalogue or ISRC frame, which holds neither.
      const std::optional<subq::QFrame> q = subq::DecodeQ(QFrameAt(headLba_));
      const std::optional<DiscPosition> at = image_->PositionAt(headLba_);
      if (!q || !at) return CheckCondition(kSenseMediumError, 0x11, 0x00);
      uint8_t d[12] = {1, static_cast<uint8_t>(0x10 | q->control), static_cast<uint8_t>(at->track),
                       static_cast<uint8_t>(at->index)};
      // DiscPosition counts a pregap down as a positive number; the LBA form wants it negative, so
      // 30 sectors before index 1 give -30. The MSF form has no sign and shows 0:00:30.
      const int32_t relative = at->index == 0 ? -at->relative : at->relative;
      if (msf) {
        PutMsf(d + 4, headLba_ + 150);
        PutMsf(d + 8, at->relative);
      } else {
        PutBe32(d + 4, static_cast<uint32_t>(headLba_));
        PutBe32(d + 8, static_cast<uint32_t>(relative));
      }
      answer.insert(answer.end(), d, d + sizeof d);
    } else if (format == 2) {
      const std::string& mcn = image_->catalog();
      // 0x80 flags the number as valid. The 15 bytes after it hold the 13 digits and leave zeros
      // at the end.
      uint8_t d[20] = {2, 0, 0, 0, static_cast<uint8_t>(mcn.empty() ? 0 : 0x80)};
      std::copy(mcn.begin(), mcn.end(), d + 5);
      answer.insert(answer.end(), d, d + sizeof d);
    } else if (format == 3) {
      const auto& tracks = image_->tracks();
      // Byte 6 names the track, so the ISRC does not depend on where the head is.
      const auto t = std::find_if(tracks.begin(), tracks.end(), [&](const ImageTrack& x) { return x.number == cdb[6]; });
      if (t == tracks.end()) return CheckCondition(kSenseIllegalRequest, 0x24, 0);
      uint8_t d[20] = {3, static_cast<uint8_t>(0x30 | ControlOf(*t)), static_cast<uint8_t>(t->number), 0,
                       static_cast<uint8_t>(t->isrc.empty() ? 0 : 0x80)};
      std::copy(t->isrc.begin(), t->isrc.end(), d + 5);
      answer.insert(answer.end(), d, d + sizeof d);
    } else {
      return CheckCondition(kSenseIllegalRequest, 0x24, 0);
    }
  }
  // Counts what follows the 4-byte header: 12 for a position, 20 for a catalogue number or ISRC, 0
  // when no Q data was asked for. Like the other answers, it gives the full size even if the
  // transfer is cut.
  answer[3] = static_cast<uint8_t>(answer.size() - 4);
  ScsiReply r;
  r.transferred = static_cast<uint32_t>(std::min<std::size_t>({answer.size(), data.size(), Be16(cdb, 7)}));
  std::memcpy(data.data(), answer.data(), r.transferred);
  return r;
}

}  // namespace quaverly::vdrive
