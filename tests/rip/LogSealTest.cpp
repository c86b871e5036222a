/*
 * Checks the seal, a last line with the SHA-256 of the text before it, and the three verdicts on a
 * text: intact, changed or no seal. The tests seal a short body, then alter, extend or cut the
 * text and compare the verdict. The digest function is pinned to known values first, since the
 * other expectations are computed with it.
 */
#include <gtest/gtest.h>

#include <string>

#include "rip/LogSeal.h"
#include "support/TempDir.h"

namespace quaverly::rip {
namespace {

TEST(LogSeal, HashesLikeTheStandardVectors) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(LogSeal, TheSealCoversEveryByteBeforeIt) {
  const std::string body = "Quaverly rip log\nTrack 1\n  Copy CRC32: 0123ABCD\n所有音轨均准确抓取\n";
  const std::string sealed = SealText(body);
  EXPECT_EQ(sealed, body + "SHA-256: " + Sha256Hex(body) + "\n");
  EXPECT_EQ(CheckSeal(sealed), SealCheck::kIntact);
  // Text without a final line feed gains one, and the digest covers that added byte too.
  EXPECT_EQ(SealText("no line feed"), "no line feed\nSHA-256: " + Sha256Hex("no line feed\n") + "\n");

  // Any byte changed: never intact; a changed body or digest is a change
  // (a changed "SHA-256: " or the line feed before it leaves no such line).
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    std::string changed = sealed;
    // Flipping the lowest bit changes whatever byte is there, so no round tests an unaltered text.
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    const SealCheck check = CheckSeal(changed);
    EXPECT_NE(check, SealCheck::kIntact) << i;
    // This leaves out ten bytes: the body's last line feed at body.size() - 1 and the nine of
    // "SHA-256: " after it. The digest starts at body.size() + 9.
    if (i + 1 < body.size() || i >= body.size() + 9) {
      EXPECT_EQ(check, SealCheck::kChanged) << i;
    }
  }
}

TEST(LogSeal, TellsAChangeFromAMissingSeal) {
  const std::string sealed = SealText("a\nb\n");
  // A seal followed by more text, or with a digest in the wrong form, counts as changed and not as
  // missing; only the final line feed is optional.
  const struct {
    const char* what;
    std::string text;
    SealCheck expected;
  } cases[] = {
      {"no seal", "a\nb\n", SealCheck::kNoSeal},
      {"empty", "", SealCheck::kNoSeal},
      {"a line added after the seal", sealed + "c\n", SealCheck::kChanged},
      {"the last line feed dropped", sealed.substr(0, sealed.size() - 1), SealCheck::kIntact},
      {"upper-case digits", "a\nb\nSHA-256: " + [] {
         std::string hex = Sha256Hex("a\nb\n");
         for (char& c : hex) c = static_cast<char>(std::toupper(c));
         return hex;
       }() + "\n", SealCheck::kChanged},
      {"a short digest", "a\nSHA-256: abc\n", SealCheck::kChanged},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckSeal(c.text), c.expected) << c.what;

  quaverly::test::TempDir dir;
  EXPECT_EQ(CheckSealedFile(dir.path() / "missing.log"), SealCheck::kNoSeal);
  EXPECT_EQ(CheckSealedFile(dir.path()), SealCheck::kNoSeal);  // a folder cannot be read as a log
}

}  // namespace
}  // namespace quaverly::rip
