#include "virtual_drive/DiscImage.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libcue.h>
}

namespace quaverly::vdrive {
namespace fs = std::filesystem;
namespace {

struct CdDeleter {
  void operator()(Cd* cd) const { cd_delete(cd); }
};

// Session of every track number, from "REM SESSION nn" lines (libcue skips them).
std::vector<int> SessionsByTrack(const std::string& sheet) {
  std::vector<int> sessions;
  int session = 1;
  std::istringstream in(sheet);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (first == "REM" && second == "SESSION") {
      int n = 0;
      if (words >> n && n >= 1 && n <= 99) session = n;
    } else if (first == "TRACK") {
      sessions.push_back(session);
    }
  }
  return sessions;
}

// True when every line starts with a CUE keyword. libcue leaks what it has
// built when it meets a syntax error, so text that is plainly no CUE sheet
// never reaches it.
bool LooksLikeCueSheet(const std::string& sheet) {
  static const std::set<std::string> keywords = {
      "REM",   "FILE",       "TRACK",    "INDEX",   "PREGAP",     "POSTGAP", "TITLE",    "PERFORMER",
      "FLAGS", "SONGWRITER", "CATALOG",  "ISRC",    "CDTEXTFILE", "COMPOSER", "ARRANGER", "MESSAGE",
      "GENRE", "DISC_ID",    "UPC_EAN",  "SIZE_INFO", "TOC_INFO1", "TOC_INFO2"};
  std::istringstream in(sheet);
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first.size() >= 3 && static_cast<unsigned char>(first[0]) == 0xEF) first = first.substr(3);  // BOM
    if (!keywords.count(first)) return false;
    any = true;
  }
  return any;
}

}  // namespace

DiscImage::~DiscImage() {
  for (int fd : fds_) ::close(fd);
}

std::unique_ptr<DiscImage> DiscImage::Open(const fs::path& cueSheet, std::string& error) {
  std::ifstream in(cueSheet, std::ios::binary);
  if (!in) {
    error = "cannot open " + cueSheet.string();
    return nullptr;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::string sheet = text.str();
  std::unique_ptr<Cd, CdDeleter> cd(LooksLikeCueSheet(sheet) ? cue_parse_string(sheet.c_str()) : nullptr);
  const int count = cd ? cd_get_ntrack(cd.get()) : 0;
  if (count < 1 || count > 99) {
    error = "no usable tracks in " + cueSheet.string();
    return nullptr;
  }
  const std::vector<int> sessions = SessionsByTrack(sheet);

  std::unique_ptr<DiscImage> image(new DiscImage);
  std::vector<std::string> fileNames;
  std::vector<int32_t> fileSectors;
  std::vector<int32_t> fileBase;  // LBA of the first sector of each file
  int32_t sessionEnd = 0;         // end of the data laid out so far
  int currentSession = 0;
  for (int i = 1; i <= count; ++i) {
    Track* t = cd_get_track(cd.get(), i);
    const char* name = track_get_filename(t);
    if (!name || track_get_start(t) < 0) {
      error = "track " + std::to_string(i) + " has no file or index";
      return nullptr;
    }
    ImageTrack track;
    track.number = i;
    track.session = static_cast<std::size_t>(i - 1) < sessions.size() ? sessions[i - 1] : currentSession;
    track.session = std::max(track.session, std::max(currentSession, 1));
    track.audio = track_get_mode(t) == MODE_AUDIO;
    if (track.session != currentSession && currentSession != 0) {
      sessionEnd += kSessionGapSectors;
      fileNames.push_back({});  // force a new file extent after the gap
    }
    currentSession = track.session;
    if (fileNames.empty() || fileNames.back() != name) {
      fs::path path = fs::path(name).is_absolute() ? fs::path(name) : cueSheet.parent_path() / name;
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        error = "cannot open " + path.string();
        return nullptr;
      }
      image->fds_.push_back(fd);
      if (!fileNames.empty() && fileNames.back().empty()) fileNames.pop_back();
      fileNames.push_back(name);
      fileSectors.push_back(static_cast<int32_t>(st.st_size / kRawSectorBytes));
      fileBase.push_back(sessionEnd);
      sessionEnd += fileSectors.back();
    }
    track.file = fileNames.size() - 1;
    track.start = fileBase.back() + static_cast<int32_t>(track_get_start(t));
    track.fileOffset = track_get_start(t) * int64_t{kRawSectorBytes};
    const bool firstOfFile = image->tracks_.empty() || image->tracks_.back().file != track.file;
    if (firstOfFile) track.pregap = static_cast<int32_t>(track_get_start(t));
    if (track.start >= sessionEnd || (!image->tracks_.empty() && track.start <= image->tracks_.back().start)) {
      error = "track " + std::to_string(i) + " lies outside its file or out of order";
      return nullptr;
    }
    image->tracks_.push_back(track);
  }
  // A track runs to the next one of its session, or to the end of its session's data.
  for (std::size_t i = 0; i < image->tracks_.size(); ++i) {
    ImageTrack& t = image->tracks_[i];
    const bool lastOfSession = i + 1 == image->tracks_.size() || image->tracks_[i + 1].session != t.session;
    const int32_t fileEnd = fileBase[t.file] + fileSectors[t.file];
    t.length = lastOfSession ? fileEnd - t.start : image->tracks_[i + 1].start - t.start;
  }
  image->leadOut_ = sessionEnd;
  return image;
}

const ImageTrack* DiscImage::TrackAt(int32_t lba) const {
  for (const ImageTrack& t : tracks_)
    if (lba >= t.start - t.pregap && lba < t.start + t.length) return &t;
  return nullptr;
}

bool DiscImage::ReadSector(int32_t lba, uint8_t* out) const {
  const ImageTrack* t = TrackAt(lba);
  if (!t) return false;
  const int64_t offset = t->fileOffset + int64_t{lba - t->start} * kRawSectorBytes;
  const ssize_t got = ::pread(fds_[t->file], out, kRawSectorBytes, offset);
  if (got != kRawSectorBytes) {
    std::memset(out, 0, kRawSectorBytes);
    return got >= 0;
  }
  return true;
}

}  // namespace quaverly::vdrive
