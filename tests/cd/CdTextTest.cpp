/*
 * Builds CD-TEXT answers byte by byte and checks what ParseCdTextPacks makes of them. TextPacks
 * cuts a list of strings into sealed 18-byte packs, SizeInfo adds the pack with the character
 * code, Disc joins them under one running sequence number, and Answer puts the length header in
 * front. The tests then damage, shorten or re-encode the result and compare the parsed texts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cd/CdText.h"

namespace quaverly::cd::test {
namespace {

using Pack = std::vector<uint8_t>;

// CRC-16/CCITT over the first 16 bytes, stored inverted, as discs carry it.
void Seal(Pack& p) {
  // The checksum covers the four header bytes and the twelve payload bytes, so a pack must be
  // complete before it is sealed; a later change makes it invalid.
  uint16_t crc = 0;
  for (int i = 0; i < 16; ++i) {
    crc ^= static_cast<uint16_t>(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  crc = static_cast<uint16_t>(~crc);
  // Stored high byte first.
  p[16] = static_cast<uint8_t>(crc >> 8);
  p[17] = static_cast<uint8_t>(crc & 0xff);
}

// Packs of one type carrying `strings` (album first, then tracks 1..n),
// numbered from `sequence` on.
std::vector<Pack> TextPacks(uint8_t type, const std::vector<std::string>& strings, int& sequence,
                            bool doubleByte = false) {
  std::string bytes;
  std::vector<int> owner, position;  // per byte: its string's track and its place in that string
  // The strings run on without regard to pack borders, each closed by its own terminator, so one
  // pack can hold the end of one text and the start of the next.
  for (std::size_t s = 0; s < strings.size(); ++s) {
    const std::string text = strings[s] + (doubleByte ? std::string(2, '\0') : std::string(1, '\0'));
    for (std::size_t i = 0; i < text.size(); ++i) {
      owner.push_back(static_cast<int>(s));
      position.push_back(static_cast<int>(i));
    }
    bytes += text;
  }
  while (bytes.size() % 12) bytes += '\0', owner.push_back(owner.back()), position.push_back(0);
  // The payload is now a multiple of 12 bytes. An empty list of strings yields no packs at all.
  std::vector<Pack> packs;
  for (std::size_t at = 0; at < bytes.size(); at += 12) {
    Pack p(18, 0);
    p[0] = type;
    // Names the track whose text is running at the pack's first byte, even if other texts start
    // further on.
    p[1] = static_cast<uint8_t>(owner[at]);
    p[2] = static_cast<uint8_t>(sequence++);
    // The position counts characters, not bytes, so a double-byte text halves it.
    const int charsBefore = doubleByte ? position[at] / 2 : position[at];
    // The position is capped at 15: a pack that starts at character 17 of a long title says 15.
    // The top bit marks double-byte text.
    p[3] = static_cast<uint8_t>((doubleByte ? 0x80 : 0) | std::min(charsBefore, 15));
    std::copy(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 12, p.begin() + 4);
    Seal(p);
    packs.push_back(p);
  }
  return packs;
}

// Carries the character code in its first payload byte and takes the next sequence number after
// the text packs.
Pack SizeInfo(uint8_t charset, int& sequence) {
  Pack p(18, 0);
  p[0] = 0x8f;
  p[2] = static_cast<uint8_t>(sequence++);
  p[4] = charset;
  p[5] = 1;
  Seal(p);
  return p;
}

// The drive's READ TOC format 5 answer.
std::vector<uint8_t> Answer(const std::vector<Pack>& packs) {
  // The length field does not count its own two bytes: two packs give 2 + 36 = 38 in an answer of
  // 40 bytes.
  const std::size_t length = 2 + packs.size() * 18;
  std::vector<uint8_t> a = {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xff), 0, 0};
  for (const Pack& p : packs) a.insert(a.end(), p.begin(), p.end());
  return a;
}

std::vector<Pack> Disc(uint8_t charset, const std::vector<std::string>& titles,
                       const std::vector<std::string>& performers, bool doubleByte = false) {
  int sequence = 0;
  // The size information goes last, so cutting the end of an answer hits that pack first.
  std::vector<Pack> packs = TextPacks(0x80, titles, sequence, doubleByte);
  for (Pack& p : TextPacks(0x81, performers, sequence, doubleByte)) packs.push_back(p);
  packs.push_back(SizeInfo(charset, sequence));
  return packs;
}

TEST(CdTextTest, ReadsAlbumAndTrackTextsInLatin1AndRepeatsATab) {
  // A lone tab stands for the text of the track before, so the second track's performer is "Ana"
  // again.
  const auto text = ParseCdTextPacks(Answer(Disc(0x00, {"Caf\xe9 Noir", "Premi\xe8re", "Deuxi\xe8me chanson longue"},
                                                 {"Ana", "Ana", "\t"})));
  EXPECT_EQ(text.charset, CdText::Charset::kLatin1);
  EXPECT_EQ(text.albumTitle, "Café Noir");
  EXPECT_EQ(text.trackTitles, (std::vector<std::string>{"Première", "Deuxième chanson longue"}));
  EXPECT_EQ(text.albumPerformer, "Ana");
  EXPECT_EQ(text.trackPerformers, (std::vector<std::string>{"Ana", "Ana"}));
}

TEST(CdTextTest, PacksWithABadCrcAreSkippedWithTheStringsTheyCut) {
  // The four titles fill 36 bytes, three packs. The middle one holds "title here" and the S of
  // "Second"; the last holds "econd" and all of "Third", which therefore survives.
  auto packs = Disc(0x01, {"Album", "First title here", "Second", "Third"}, {"Band"});
  // The second title pack holds the end of "First title here" and "Second".
  packs[1][8] ^= 0x20;
  const auto text = ParseCdTextPacks(Answer(packs));
  EXPECT_EQ(text.albumTitle, "Album");
  ASSERT_EQ(text.trackTitles.size(), 3u);
  EXPECT_EQ(text.trackTitles[0], "");
  EXPECT_EQ(text.trackTitles[1], "");
  EXPECT_EQ(text.trackTitles[2], "Third");
  EXPECT_EQ(text.albumPerformer, "Band");
}

TEST(CdTextTest, CharacterCodes) {
  // "日本" in MS-JIS, two bytes a character.
  const auto jis = ParseCdTextPacks(Answer(Disc(0x80, {"\x93\xfa\x96\x7b"}, {}, true)));
  EXPECT_EQ(jis.charset, CdText::Charset::kMsJis);
  EXPECT_EQ(jis.albumTitle, "日本");

  const auto ascii = ParseCdTextPacks(Answer(Disc(0x01, {"Caf\xe9"}, {})));
  // Byte 0xE9 is outside ASCII and comes out as a question mark instead of being read as Latin-1.
  EXPECT_EQ(ascii.albumTitle, "Caf?");

  const auto korean = ParseCdTextPacks(Answer(Disc(0x81, {"Album"}, {})));
  EXPECT_EQ(korean.charset, CdText::Charset::kUnsupported);
  // An unsupported code is still reported, although its texts are dropped.
  EXPECT_EQ(korean.charsetCode, 0x81);
  EXPECT_TRUE(korean.Empty());
}

TEST(CdTextTest, ShortOrLyingAnswersGiveNothing) {
  EXPECT_TRUE(ParseCdTextPacks({}).Empty());
  auto answer = Answer(Disc(0x00, {"Album"}, {}));
  answer[0] = 0xff;  // claims more than there is
  // Leaves 35 of 40 bytes: the header, one whole pack and 13 bytes of the second.
  answer.resize(answer.size() - 5);
  // The cut pack (the size information) is left out; the whole one is read.
  EXPECT_EQ(ParseCdTextPacks(answer).albumTitle, "Album");
  // Only 16 of the first pack's 18 bytes remain, so there is no whole pack to read.
  answer.resize(20);
  EXPECT_TRUE(ParseCdTextPacks(answer).Empty());
}

}  // namespace
}  // namespace quaverly::cd::test
