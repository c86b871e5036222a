/*
 * Turns a drive's raw CD-Text answer into UTF-8 strings and carries them into a disc record. Packs
 * that pass the CRC go to one collector for titles and one for performers, which join the 12-byte
 * pieces into one string per track. Conversion waits until the packs are read, because the pack
 * that names the character code may come after the texts. FillFromCdText is a separate step on the
 * parsed result.
 */
#include "cd/CdText.h"

#include <iconv.h>

#include <algorithm>
#include <map>

#include "cd/CDInfo.h"
#include "common/Utf8.h"

namespace quaverly::cd {
namespace {

// A pack is type, track, sequence number, a byte of flags (bit 7 double-byte text, bits 4 to 6 the
// language block, bits 0 to 3 the character position), 12 bytes of text and 2 of CRC.
constexpr std::size_t kPackSize = 18;
constexpr std::size_t kTextBytes = 12;
constexpr uint8_t kTitle = 0x80;
constexpr uint8_t kPerformer = 0x81;
constexpr uint8_t kSizeInfo = 0x8f;
constexpr int kMaxTrack = 99;

// CRC-16/CCITT (polynomial 0x1021, start 0) of the pack's first 16 bytes;
// the disc stores it inverted.
bool CrcMatches(const uint8_t* pack) {
  uint16_t crc = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    crc ^= static_cast<uint16_t>(pack[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  crc = static_cast<uint16_t>(~crc);
  return pack[16] == (crc >> 8) && pack[17] == (crc & 0xff);
}

std::string ShiftJisToUtf8(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // One input byte can become three in UTF-8 (half-width katakana does), so this size holds the
  // longest result.
  std::string out(bytes.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size(), outLeft = out.size();
  char* to = out.data();
  const std::size_t done = iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  // An invalid or cut-off character fails the whole string; no partial text is returned.
  if (done == static_cast<std::size_t>(-1)) return {};
  out.resize(out.size() - outLeft);
  return out;
}

std::string ToUtf8(const std::string& bytes, CdText::Charset charset) {
  switch (charset) {
    case CdText::Charset::kLatin1:
      return Latin1ToUtf8(bytes);
    case CdText::Charset::kAscii: {
      std::string out = bytes;
      for (char& c : out)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
      return out;
    }
    case CdText::Charset::kMsJis:
      return ShiftJisToUtf8(bytes);
    default:
      return {};
  }
}

// The strings of one pack type, per track (0 the album), as raw bytes.
// A string that runs through a lost pack is dropped.
class TextCollector {
 public:
  // Appends a pack's text to the open string and stores the string at its terminator. A pack for
  // track 1 holding AB, 0, CD, 0, EFGHIJ stores AB for track 1 and CD for track 2; EFGHIJ stays in
  // current_ as the start of track 3, to be continued by the next pack.
  void Add(const uint8_t* pack, bool doubleByte) {
    const int track = pack[1] & 0x7f;
    const int sequence = pack[2];
    if (!started_ || sequence != lastSequence_ + 1) {
      // After a lost pack the text read so far is incomplete; a pack whose
      // character position is not 0 opens in the middle of a string too.
      current_.clear();
      broken_ = (pack[3] & 0x0f) != 0;
      nextTrack_ = track;
    }
    started_ = true;
    lastSequence_ = sequence;
    const std::size_t step = doubleByte ? 2 : 1;
    for (std::size_t i = 0; i < kTextBytes; i += step) {
      const uint8_t* c = pack + 4 + i;
      const bool end = doubleByte ? (c[0] == 0 && c[1] == 0) : c[0] == 0;
      if (!end) {
        current_.append(reinterpret_cast<const char*>(c), step);
        continue;
      }
      // Empty strings are the padding of the last pack, or tracks without text.
      if (!broken_ && !current_.empty() && nextTrack_ <= kMaxTrack) {
        // A lone TAB (or two for double-byte text) repeats the previous track's text.
        const bool repeat = current_ == (doubleByte ? "\t\t" : "\t");
        strings_[nextTrack_] = repeat && strings_.count(nextTrack_ - 1) ? strings_[nextTrack_ - 1] : current_;
      }
      // Past a terminator the next string is whole again. Empty strings advance the track number
      // too, so a track without text does not shift the titles after it.
      broken_ = false;
      current_.clear();
      ++nextTrack_;
    }
  }
  const std::map<int, std::string>& strings() const { return strings_; }

 private:
  std::map<int, std::string> strings_;
  std::string current_;
  int nextTrack_ = 0;
  int lastSequence_ = -1;
  bool started_ = false;
  bool broken_ = false;
};

void Fill(const std::map<int, std::string>& strings, CdText::Charset charset, std::string& album,
          std::vector<std::string>& tracks) {
  for (const auto& [track, bytes] : strings) {
    if (track == 0) {
      album = ToUtf8(bytes, charset);
      continue;
    }
    // Tracks without a string keep an empty entry: texts for tracks 1 and 3 give three entries,
    // the second empty.
    if (tracks.size() < static_cast<std::size_t>(track)) tracks.resize(static_cast<std::size_t>(track));
    tracks[static_cast<std::size_t>(track) - 1] = ToUtf8(bytes, charset);
  }
}

}  // namespace

bool FillFromCdText(const CdText& text, CDInfo& disc) {
  if (text.Empty() || text.charset == CdText::Charset::kUnsupported) return false;
  // The album artist is set before the track loop below, which compares each performer with it.
  if (!text.albumPerformer.empty()) disc.artist = text.albumPerformer;
  if (!text.albumTitle.empty()) disc.title = text.albumTitle;
  const int count = std::min<int>(std::min(disc.trackCount, CDInfo::kMaxEntries - 1),
                                  static_cast<int>(text.trackTitles.size()));
  for (int i = 0; i < count; ++i)
    if (!text.trackTitles[static_cast<std::size_t>(i)].empty()) disc.tracks[i].title = text.trackTitles[static_cast<std::size_t>(i)];
  const int performers = std::min<int>(std::min(disc.trackCount, CDInfo::kMaxEntries - 1),
                                       static_cast<int>(text.trackPerformers.size()));
  // A performer equal to the disc's artist is not repeated on the track.
  for (int i = 0; i < performers; ++i)
    if (text.trackPerformers[static_cast<std::size_t>(i)] != disc.artist)
      disc.tracks[i].artist = text.trackPerformers[static_cast<std::size_t>(i)];
  disc.fromCdText = true;
  return true;
}

CdText ParseCdTextPacks(std::span<const uint8_t> answer) {
  CdText text;
  if (answer.size() < 4) return text;
  // The header's length counts the bytes after its own two.
  const std::size_t length = std::min<std::size_t>(answer.size(), 2 + ((answer[0] << 8) | answer[1]));
  TextCollector titles, performers;
  bool sawSizeInfo = false;
  // A cut-off pack at the end is left out. A length field of 38 gives length 40, which holds two
  // packs, at 4 and 22.
  for (std::size_t at = 4; at + kPackSize <= length; at += kPackSize) {
    const uint8_t* pack = answer.data() + at;
    if (!CrcMatches(pack)) continue;
    const int block = (pack[3] >> 4) & 0x07;
    if (block != 0) continue;
    const bool doubleByte = (pack[3] & 0x80) != 0;
    if (pack[0] == kTitle) titles.Add(pack, doubleByte);
    else if (pack[0] == kPerformer) performers.Add(pack, doubleByte);
    else if (pack[0] == kSizeInfo && !sawSizeInfo && (pack[1] & 0x7f) == 0) {
      // The first size-information pack opens with the character code.
      sawSizeInfo = true;
      text.charsetCode = pack[4];
    }
  }
  // Without a size-information pack the code is still 0, and the texts are read as Latin-1.
  switch (text.charsetCode) {
    case 0x00: text.charset = CdText::Charset::kLatin1; break;
    case 0x01: text.charset = CdText::Charset::kAscii; break;
    case 0x80: text.charset = CdText::Charset::kMsJis; break;
    // Returning before Fill leaves the texts empty, so Empty() is true for such a disc.
    default: text.charset = CdText::Charset::kUnsupported; return text;
  }
  Fill(titles.strings(), text.charset, text.albumTitle, text.trackTitles);
  Fill(performers.strings(), text.charset, text.albumPerformer, text.trackPerformers);
  return text;
}

}  // namespace quaverly::cd
