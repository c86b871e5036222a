/*
 * Lays the files of a CUE sheet out along one line of disc addresses and answers what lies at an
 * address. Open parses the sheet and has Builder open the files and fill the extents, the tracks
 * and the lead-out address. Extents adjoin in rising order and tell where the bytes come from: a
 * file, silence or the gap between sessions. Tracks lie over them as address ranges of their own.
 * PositionAt consults both, TrackAt narrows its answer to the program area, and ReadSector follows
 * the extent to a file offset.
 */
#include "virtual_drive/DiscImage.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Bytes.h"

namespace quaverly::vdrive {
namespace fs = std::filesystem;
namespace {

// Longer than any disc: keeps every address within the table of contents' reach.
constexpr int64_t kMaxDiscSectors = 100 * 60 * 75;

int SectorBytesOfMode(const std::string& mode) {
  if (mode == "MODE1/2048" || mode == "MODE2/2048") return 2048;
  if (mode == "MODE2/2336" || mode == "CDI/2336") return 2336;
  if (mode == "CDG") return 2448;
  return kRawSectorBytes;  // AUDIO, the raw modes and placeholders
}


// The PCM data of a RIFF WAVE file: offset and size, or an error. A file
// without a RIFF header is taken as raw sectors, as some sheets name them.
Result FindWaveData(int fd, int64_t fileSize, int64_t& offset, int64_t& bytes) {
  uint8_t head[12];
  // A file too short for this header is treated like one without it: offset and bytes keep the
  // values the caller gave them.
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return Result::Ok();
  bool pcm = false;
  for (int64_t at = 12; at + 8 <= fileSize;) {
    // Room for the 8-byte chunk header and the first 16 bytes of a format chunk, which hold all
    // the fields checked below.
    uint8_t chunk[24];
    const ssize_t got = ::pread(fd, chunk, sizeof chunk, at);
    if (got < 8) break;
    const int64_t size = LoadLe32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && got >= 24) {
      // Format 1 (PCM), 2 channels, 44,100 Hz, 16 bits: the audio of a CD.
      pcm = (chunk[8] | chunk[9] << 8) == 1 && (chunk[10] | chunk[11] << 8) == 2 && LoadLe32(chunk + 12) == 44100 &&
            (chunk[22] | chunk[23] << 8) == 16;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The format must come before the data; if it is absent or different, pcm is still false
      // here.
      if (!pcm) return Result::Error("not 16-bit stereo 44.1 kHz PCM");
      offset = at + 8;
      // A data size larger than what the file holds is cut to the bytes present.
      bytes = std::min(size, fileSize - offset);
      return Result::Ok();
    }
    // Chunks are padded to an even length: one of 5 bytes at offset 12 is followed by the next at
    // 12 + 8 + 5 + 1 = 26.
    at += 8 + size + (size & 1);
  }
  return Result::Error("a WAVE file without audio data");
}

}  // namespace

// Lays the sheet's files, indexes and gaps out on the disc, one extent
// after the other.
class DiscImage::Builder {
 public:
  Builder(DiscImage& image, const CueSheet& sheet, std::string where) : image_(image), sheet_(sheet), where_(std::move(where)) {}

  // Walks the indexes in sheet order. disc_ is the address up to which extents exist, and segment_
  // is the stretch of a file that is still open. Its extent is added only when silence cuts it or
  // the file is left, since its length is not known earlier. The sheet must have a track and each
  // track an index, as ParseCueSheet ensures.
  Result Build(const fs::path& folder) {
    for (const CueFile& f : sheet_.files) {
      if (Result r = OpenFile(folder, f); !r) return r;
    }
    int session = sheet_.tracks.front().session;
    for (const CueTrack& t : sheet_.tracks) {
      ImageTrack track;
      track.number = t.number;
      track.session = t.session;
      track.audio = t.audio;
      track.preemphasis = t.preemphasis;
      track.copyPermitted = t.copyPermitted;
      track.fourChannel = t.fourChannel;
      track.isrc = t.isrc;
      track.text = t.text;
      int32_t index0 = -1;
      for (std::size_t i = 0; i < t.indexes.size(); ++i) {
        const CueIndex& idx = t.indexes[i];
        File& file = image_.files_[idx.file];
        // The first index in a file fixes its sector size, which must be known before Sectors can
        // count it.
        if (file.sectorBytes == 0) file.sectorBytes = SectorBytesOfMode(t.mode);
        // An index exactly at the end passes, because SetLengths accepts a last data track without
        // sectors as a placeholder.
        if (idx.position > Sectors(file)) return Error(idx.line, "INDEX beyond the end of " + sheet_.files[idx.file].name);
        const bool first = i == 0;
        if (first && t.session != session) {
          // Closing the segment gives the rest of the file to the old session, so the new one
          // cannot continue in it.
          if (idx.file == segment_.file) return Error(t.line, "a new session needs a FILE of its own");
          CloseSegment();
          AddExtent(kNoData, kSessionGapSectors, 0);
          session = t.session;
          // AddExtent has just set sessionStart_ to the address after the gap; taking the gap off
          // gives the old session's end, including any POSTGAP.
          sessionEnds_.push_back(sessionStart_ - kSessionGapSectors);
        }
        if (idx.file != segment_.file) {
          CloseSegment();
          segment_ = {idx.file, 0, disc_};
        }
        // The silence goes in front of the first index, even in the middle of a file. Take a
        // segment from file sector 0 at address 0, an index at 1000 and a PREGAP of 150: the file
        // fills 0 to 999, silence 1000 to 1149, and file sector 1000 continues at 1150.
        const int32_t silence = first ? pendingSilence_ + t.pregap : 0;
        if (silence > 0) {
          AddExtent(segment_.file, idx.position - segment_.firstSector, segment_.firstSector);
          AddExtent(kSilence, silence, 0);
          segment_ = {segment_.file, idx.position, disc_};
          pendingSilence_ = 0;
        }
        if (disc_ > kMaxDiscSectors) return Error(idx.line, "the disc is longer than 100 minutes");
        const auto lba = static_cast<int32_t>(segment_.lba + idx.position - segment_.firstSector);
        // The parser compares positions within one track; this also catches a track that starts
        // before the last index of the one before it.
        if (lba < lastIndex_) return Error(idx.line, "INDEX before the previous one");
        lastIndex_ = lba;
        if (idx.number == 0) {
          index0 = lba - (first ? t.pregap : 0);
        } else {
          // Without an INDEX 00 the pregap is just the PREGAP silence.
          if (track.indexStarts.empty() && first) index0 = lba - t.pregap;
          track.indexStarts.push_back(lba);
        }
      }
      // A track given only an INDEX 00 starts kDefaultPregapSectors later.
      if (track.indexStarts.empty()) track.indexStarts.push_back(index0 + kDefaultPregapSectors);
      track.start = track.indexStarts.front();
      // The first track's pregap reaches back to address 0: with INDEX 01 at 00:00:32 and no
      // PREGAP it is 32 sectors.
      track.pregap = track.number == 1 ? track.start : track.start - index0;
      // Held back until the next track's first index or the end of the file, whichever the layout
      // reaches first.
      pendingSilence_ = t.postgap;
      image_.tracks_.push_back(std::move(track));
      trackLines_.push_back(t.line);
    }
    CloseSegment();
    AddExtent(kSilence, pendingSilence_, 0);
    if (disc_ > kMaxDiscSectors) return Error(sheet_.tracks.back().line, "the disc is longer than 100 minutes");
    image_.leadOut_ = static_cast<int32_t>(disc_);
    sessionEnds_.push_back(image_.leadOut_);
    return SetLengths();
  }

 private:
  // File sector firstSector lies at address lba, and later sectors follow one to one. SIZE_MAX as
  // the file means that no stretch is open.
  struct Segment {
    std::size_t file = SIZE_MAX;
    int64_t firstSector = 0;  // of the file, at `lba`
    int64_t lba = 0;
  };

  Result Error(int line, const std::string& reason) const {
    return Result::Error(where_ + ":" + std::to_string(line) + ": " + reason);
  }

  static int64_t Sectors(const File& f) {
    // Rounds up so that a partial last sector counts: 5000 bytes of 2048-byte sectors make 3.
    return f.sectorBytes == 0 ? 0 : (f.dataBytes + f.sectorBytes - 1) / f.sectorBytes;
  }

  Result OpenFile(const fs::path& folder, const CueFile& f) {
    std::string name = f.name;
    std::replace(name.begin(), name.end(), '\\', '/');
    const fs::path path = fs::path(name).is_absolute() ? fs::path(name) : folder / name;
    if (f.type != "BINARY" && f.type != "WAVE") return Error(f.line, "file type " + f.type + " is not supported");
    File file;
    // O_NONBLOCK keeps the open from waiting on a named pipe, which the S_ISREG check then
    // refuses.
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) return Error(f.line, "cannot open " + path.string());
    // Stored before the checks, so that the image's destructor closes the descriptor when one of
    // them fails.
    image_.files_.push_back(file);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return Error(f.line, path.string() + " is not a file");
    File& stored = image_.files_.back();
    stored.dataBytes = st.st_size;
    if (f.type == "WAVE") {
      if (Result r = FindWaveData(file.fd, st.st_size, stored.dataOffset, stored.dataBytes); !r)
        return Error(f.line, path.string() + ": " + r.text());
    }
    return Result::Ok();
  }

  void AddExtent(int file, int64_t sectors, int64_t firstSector) {
    // Callers may pass an empty stretch without testing for it.
    if (sectors <= 0) return;
    // The stored length is capped to fit 32 bits, while disc_ grows by the full length and so
    // trips the limit check in Build.
    image_.extents_.push_back({static_cast<int32_t>(disc_), static_cast<int32_t>(std::min(sectors, kMaxDiscSectors + 1)), file, firstSector});
    disc_ += sectors;
    if (file == kNoData) sessionStart_ = disc_;
  }

  // The open file runs on to its end.
  void CloseSegment() {
    if (segment_.file == SIZE_MAX) return;
    const File& f = image_.files_[segment_.file];
    AddExtent(static_cast<int>(segment_.file), Sectors(f) - segment_.firstSector, segment_.firstSector);
    // The POSTGAP follows the file's last sector, and is cleared so that the next track does not
    // add it again.
    AddExtent(kSilence, pendingSilence_, 0);
    pendingSilence_ = 0;
    segment_ = {};
  }

  // A track runs to the next one of its session, or to its session's end.
  Result SetLengths() {
    auto& tracks = image_.tracks_;
    // A last data track that starts where its file ends is a placeholder for
    // data the image does not hold: the audio before it stays usable.
    while (tracks.size() > 1 && !tracks.back().audio && tracks.back().session == tracks[tracks.size() - 2].session &&
           tracks.back().start >= sessionEnds_.back())
      tracks.pop_back();
    // Placeholders are dropped only while another track of the same session remains, so the tracks
    // still have one session end for each of their sessions.
    std::size_t sessionIndex = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      ImageTrack& t = tracks[i];
      const bool lastOfSession = i + 1 == tracks.size() || tracks[i + 1].session != t.session;
      // The length runs to the next track's start and so includes that track's pregap: starts at 0
      // and 15000 give 15000 sectors, whatever the second pregap is.
      const int32_t end = lastOfSession ? sessionEnds_[sessionIndex] : tracks[i + 1].start;
      t.length = end - t.start;
      if (lastOfSession) ++sessionIndex;
      // A pregap that reaches back past this track's start would hide the track from PositionAt,
      // which takes the last match.
      const bool nextBeginsBeforeUs = !lastOfSession && tracks[i + 1].start - tracks[i + 1].pregap < t.start;
      if (t.length <= 0 || nextBeginsBeforeUs || t.indexStarts.back() >= end)
        return Error(trackLines_[i], "track " + std::to_string(t.number) + " has no sectors of its own");
    }
    return Result::Ok();
  }

  DiscImage& image_;
  const CueSheet& sheet_;
  std::string where_;
  Segment segment_;
  int64_t disc_ = 0;
  int64_t sessionStart_ = 0;
  int32_t pendingSilence_ = 0;
  int32_t lastIndex_ = 0;
  std::vector<int32_t> sessionEnds_;
  std::vector<int> trackLines_;
};

// Also runs for a half-built image when Build fails. OpenFile stores only descriptors that were
// opened, so each one here is real.
DiscImage::~DiscImage() {
  for (const File& f : files_) ::close(f.fd);
}

ResultOf<std::unique_ptr<DiscImage>> DiscImage::Open(const fs::path& cueSheet) {
  std::ifstream in(cueSheet, std::ios::binary);
  if (!in) return Result::Error("cannot open " + cueSheet.string());
  std::ostringstream text;
  text << in.rdbuf();
  ResultOf<CueSheet> sheet = ParseCueSheet(text.str(), cueSheet.string());
  if (!sheet) return sheet.status();
  std::unique_ptr<DiscImage> image(new DiscImage);
  image->catalog_ = sheet->catalog;
  image->text_ = sheet->text;
  // File names are resolved from the sheet's own folder. An error here destroys the image and with
  // it closes the files opened so far.
  if (Result r = Builder(*image, *sheet, cueSheet.string()).Build(cueSheet.parent_path()); !r) return r;
  return image;
}

// Gives null for negative addresses, the lead-out and the gap between sessions; an address in a
// pregap gives the track it leads into.
const ImageTrack* DiscImage::TrackAt(int32_t lba) const {
  const std::optional<DiscPosition> at = PositionAt(lba);
  return at && lba < leadOut_ ? at->image : nullptr;
}

std::optional<DiscPosition> DiscImage::PositionAt(int32_t lba) const {
  if (lba < 0) return std::nullopt;
  DiscPosition p;
  if (lba >= leadOut_) {
    p.track = kLeadOutTrack;
    p.index = 1;
    p.relative = lba - leadOut_;
    return p;
  }
  // Finds the first extent that starts after the address; as extents leave no holes, the one
  // before it holds the address.
  auto e = std::upper_bound(extents_.begin(), extents_.end(), lba, [](int32_t v, const Extent& x) { return v < x.lba; });
  if (e == extents_.begin() || std::prev(e)->file == kNoData) return std::nullopt;
  const ImageTrack* t = nullptr;
  for (const ImageTrack& candidate : tracks_)
    if (candidate.start - candidate.pregap <= lba) t = &candidate;
  if (!t) return std::nullopt;
  p.track = t->number;
  p.image = t;
  p.relative = lba - t->start;
  if (lba < t->start) {
    p.index = 0;
    // In the pregap the distance counts down to the start: with a start of 15000, address 14925
    // gives index 0 and 75, and 15075 gives 75 again, counting up.
    p.relative = t->start - lba;
  } else {
    // The number of index starts at or before the address is the index: with starts at 1000 and
    // 5000, address 5200 gives 2.
    p.index = static_cast<int>(std::upper_bound(t->indexStarts.begin(), t->indexStarts.end(), lba) - t->indexStarts.begin());
  }
  return p;
}

// Needs room for kRawSectorBytes in `out`, whatever sector size the file has. pread takes its
// offset as an argument, so reads share no file position.
bool DiscImage::ReadSector(int32_t lba, uint8_t* out) const {
  if (!TrackAt(lba)) return false;
  const Extent& e = *std::prev(std::upper_bound(extents_.begin(), extents_.end(), lba,
                                                [](int32_t v, const Extent& x) { return v < x.lba; }));
  // The zeros are the silence itself, and also fill what a short last sector leaves open.
  std::memset(out, 0, kRawSectorBytes);
  if (e.file < 0) return e.file == kSilence;
  const File& f = files_[static_cast<std::size_t>(e.file)];
  const int64_t sector = e.firstSector + (lba - e.lba);
  const int64_t at = int64_t{sector} * f.sectorBytes;
  // The part of the sector that the data holds: for 5000 bytes of 2048-byte sectors, sector 2 has
  // 5000 - 4096 = 904.
  const int64_t want = std::clamp<int64_t>(f.dataBytes - at, 0, f.sectorBytes);
  // Cooked sectors get a sync pattern and header in front of their data.
  const int skip = f.sectorBytes == kRawSectorBytes || f.sectorBytes > kRawSectorBytes ? 0 : 16;
  if (skip) {
    // Bytes 0 and 11 of the sync pattern stay zero from the memset.
    std::memset(out + 1, 0xFF, 10);
    // Header addresses run 150 sectors ahead of disc addresses: address 0 gives minute 0, second
    // 2, frame 0.
    const int32_t p = lba + 150;
    out[12] = static_cast<uint8_t>(p / 4500);
    out[13] = static_cast<uint8_t>(p / 75 % 60);
    out[14] = static_cast<uint8_t>(p % 75);
    out[15] = f.sectorBytes == 2048 ? 1 : 2;
  }
  // Leaves room for the header in front and cuts sectors larger than a raw one to its size.
  const int64_t copy = std::min<int64_t>(want, kRawSectorBytes - skip);
  const ssize_t got = ::pread(f.fd, out + skip, static_cast<std::size_t>(copy), f.dataOffset + at);
  return got >= 0;
}

}  // namespace quaverly::vdrive
