/*
 * Builds the CD-Text answer in one growing byte vector. CdTextAnswer pairs the album's and the
 * tracks' texts with their numbers, and PackWriter joins the texts of one type and cuts them into
 * packs. One writer serves the whole answer because its sequence number runs on from type to type.
 * The length at the front is filled in last, when the size is known.
 */
#include "virtual_drive/CdTextPacks.h"

#include <string>
#include <utility>

#include "virtual_drive/DiscImage.h"

namespace quaverly::vdrive {
namespace {

constexpr uint8_t kTitle = 0x80, kPerformer = 0x81, kSizeInfo = 0x8f;
constexpr std::size_t kTextBytes = 12;

// ISO-8859-1 from UTF-8; a character beyond it becomes "?".
std::string Latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x06 ? 2 : (c >> 4) == 0x0e ? 3 : 4;
    // Lead bytes up to 0xC3 cover the characters up to 0xFF: C3 A9 becomes (3 << 6) | 0x29 = 0xE9.
    // A pair cut off by the end of the string becomes "?".
    if (length == 2 && i + 1 < utf8.size() && c <= 0xc3)
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3f));
    else
      out += length == 1 ? static_cast<char>(c) : '?';
    i += length;
  }
  return out;
}

// Covers the 16 bytes from `pack` on, the 4-byte pack header and 12 text bytes, so these must be
// in place before the call.
void AppendCrc(std::vector<uint8_t>& answer, std::size_t pack) {
  uint16_t crc = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    crc ^= static_cast<uint16_t>(answer[pack + i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  crc = static_cast<uint16_t>(~crc);
  answer.push_back(static_cast<uint8_t>(crc >> 8));
  answer.push_back(static_cast<uint8_t>(crc));
}

class PackWriter {
 public:
  explicit PackWriter(std::vector<uint8_t>& answer) : answer_(answer) {}

  // The strings of one pack type, album first then tracks 1..n, each ended by a zero byte.
  void Strings(uint8_t type, const std::vector<std::pair<int, std::string>>& strings) {
    std::string bytes;
    std::vector<int> trackAt;  // the track of each byte
    std::vector<int> positionAt;  // the byte's place within its string
    for (const auto& [track, string] : strings) {
      // An empty text still adds its zero byte, which keeps the later strings matched to their
      // tracks.
      const std::string text = Latin1(string) + '\0';
      for (std::size_t i = 0; i < text.size(); ++i) {
        trackAt.push_back(track);
        positionAt.push_back(static_cast<int>(i));
      }
      bytes += text;
    }
    // A pack may hold the end of one string and the start of the next, and is labelled by its
    // first byte. "Album" and "First Song" for track 1 make 17 bytes: the second pack starts at
    // byte 12, which is track 1, position 6.
    for (std::size_t at = 0; at < bytes.size(); at += kTextBytes) {
      std::string chunk = bytes.substr(at, kTextBytes);
      chunk.resize(kTextBytes, '\0');
      Pack(type, static_cast<uint8_t>(trackAt[at]), static_cast<uint8_t>(std::min(positionAt[at], 15)), chunk);
    }
  }
  void Pack(uint8_t type, uint8_t track, uint8_t position, const std::string& text) {
    // An offset stays valid when the inserts below move the vector's storage.
    const std::size_t start = answer_.size();
    answer_.insert(answer_.end(), {type, track, sequence_++, position});
    answer_.insert(answer_.end(), text.begin(), text.end());
    AppendCrc(answer_, start);
  }

 private:
  std::vector<uint8_t>& answer_;
  uint8_t sequence_ = 0;
};

}  // namespace

std::vector<uint8_t> CdTextAnswer(const DiscImage& image) {
  std::vector<uint8_t> answer(4, 0);
  const auto& tracks = image.tracks();
  // Track 0 is the album.
  std::vector<std::pair<int, std::string>> titles{{0, image.text().title}}, performers{{0, image.text().performer}};
  for (const ImageTrack& t : tracks) {
    titles.emplace_back(t.number, t.text.title);
    performers.emplace_back(t.number, t.text.performer);
  }
  const auto blank = [](const std::vector<std::pair<int, std::string>>& v) {
    for (const auto& [track, s] : v)
      if (!s.empty()) return false;
    return true;
  };
  if (!blank(titles) || !blank(performers)) {
    PackWriter writer(answer);
    if (!blank(titles)) writer.Strings(kTitle, titles);
    if (!blank(performers)) writer.Strings(kPerformer, performers);
    // Character code ISO-8859-1, first and last track.
    std::string size(kTextBytes, '\0');
    size[1] = static_cast<char>(tracks.empty() ? 0 : tracks.front().number);
    size[2] = static_cast<char>(tracks.empty() ? 0 : tracks.back().number);
    writer.Pack(kSizeInfo, 0, 0, size);
  }
  // The length does not count its own two bytes: three packs make 4 + 54 = 58 bytes, so 56 is
  // stored.
  const std::size_t length = answer.size() - 2;
  answer[0] = static_cast<uint8_t>(length >> 8);
  answer[1] = static_cast<uint8_t>(length);
  return answer;
}

}  // namespace quaverly::vdrive
