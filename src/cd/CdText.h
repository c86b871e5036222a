#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quaverly::cd {

// The album and track texts a disc carries in its lead-in (CD-Text), first
// language block only.
struct CdText {
  enum class Charset { kLatin1, kAscii, kMsJis, kUnsupported };
  Charset charset = Charset::kLatin1;
  uint8_t charsetCode = 0;            // as the disc gives it
  std::string albumTitle;             // UTF-8
  std::string albumPerformer;
  std::vector<std::string> trackTitles;      // [0] is track 1
  std::vector<std::string> trackPerformers;
  bool Empty() const { return albumTitle.empty() && albumPerformer.empty() && trackTitles.empty() && trackPerformers.empty(); }
};

// Reads the answer of READ TOC format 5 (a 4-byte header, then 18-byte
// packs). Packs whose CRC does not match are skipped; a string split over a
// skipped pack is left out. Texts in an unsupported character code are not
// read, and the charset says so.
CdText ParseCdTextPacks(std::span<const uint8_t> answer);

class CDInfo;

// The disc's texts from its CD-Text, marked as such (CDInfo::fromCdText);
// false, and the record unchanged, when the CD-Text holds none.
bool FillFromCdText(const CdText& text, CDInfo& disc);

}  // namespace quaverly::cd
