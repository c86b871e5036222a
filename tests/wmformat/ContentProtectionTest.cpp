#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "WmTestSupport.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"
#include "wmformat/ContentProtection.h"

namespace quaverly {
namespace {

bool IsProtected(const std::string& path) {
  bool p = true;
  EXPECT_EQ(wm::WMIsContentProtected(path, &p), wm::S_OK) << path;
  return p;
}

TEST(ContentProtection, EveryKindOfMarkIsFound) {
  test::TempDir dir;
  const std::string plain = dir / "plain.wma";
  ASSERT_TRUE(test::EncodeWma(plain, test::MakeTone(44100, 2, 4410), 44100, 2));
  EXPECT_FALSE(IsProtected(plain));

  const std::pair<test::Protection, const char*> cases[] = {
      {test::Protection::kContentEncryption, "standard"},
      {test::Protection::kExtendedContentEncryption, "extended"},
      {test::Protection::kAdvancedInHeaderExtension, "advanced"},
      {test::Protection::kEncryptedStream, "stream flag"},
  };
  for (const auto& [how, name] : cases) {
    const std::string path = dir / (std::string(name) + ".wma");
    std::filesystem::copy_file(plain, path);
    ASSERT_TRUE(test::ProtectWma(path, how)) << name;
    EXPECT_TRUE(IsProtected(path)) << name;
  }
}

TEST(ContentProtection, OtherFilesAndDamagedHeadersAreNotProtected) {
  test::TempDir dir;
  const std::string wav = dir / "a.wav";
  test::WriteWav(wav, 8000, 1, test::MakeTone(8000, 1, 800));
  EXPECT_FALSE(IsProtected(wav));

  bool p = true;
  EXPECT_EQ(wm::WMIsContentProtected(dir / "missing.wma", &p), wm::NS_E_FILE_OPEN_FAILED);
  EXPECT_FALSE(p);

  // A header object that claims more than the file holds, and objects whose
  // sizes run past their parent, end the scan without reading beyond.
  std::vector<uint8_t> header = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  const uint8_t hugeSize[8] = {0, 0, 0, 0, 0, 0, 0, 0x10};
  header.insert(header.end(), hugeSize, hugeSize + 8);
  header.insert(header.end(), 6, 0);
  // An object header that says it is 1 byte long (smaller than itself).
  header.insert(header.end(), 16, 0xAB);
  header.insert(header.end(), {1, 0, 0, 0, 0, 0, 0, 0});
  for (std::size_t cut = 0; cut <= header.size(); ++cut)
    EXPECT_FALSE(wm::AsfHeaderIsProtected(header.data(), cut)) << cut;
}

TEST(ContentProtection, AHeaderClaimingMoreThanTheFileIsReadAsFarAsTheFileGoes) {
  // A header object that declares 256 MiB, holding one Content Encryption
  // object: the file is read as it is, its mark still found.
  const std::vector<uint8_t> bytes = {
      0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C,
      0, 0, 0, 0x10, 0, 0, 0, 0, 1, 0, 0, 0, 1, 2,
      0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11, 0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E,
      24, 0, 0, 0, 0, 0, 0, 0};
  test::TempDir dir;
  const std::string path = dir / "claims-more.wma";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(IsProtected(path));
  std::filesystem::resize_file(path, 40);  // the object cut short
  EXPECT_FALSE(IsProtected(path));
}

TEST(ContentProtection, TruncatedProtectedHeadersNeverReadPastTheEnd) {
  test::TempDir dir;
  const std::string path = dir / "p.wma";
  ASSERT_TRUE(test::EncodeWma(path, test::MakeTone(44100, 2, 4410), 44100, 2));
  ASSERT_TRUE(test::ProtectWma(path, test::Protection::kAdvancedInHeaderExtension));
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  // Every prefix is scanned from its own exact-size copy, so a read past
  // the end shows under the address sanitizer.
  for (std::size_t cut = 0; cut < std::min<std::size_t>(bytes.size(), 2000); cut += 7) {
    const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    wm::AsfHeaderIsProtected(prefix.data(), prefix.size());
  }
  EXPECT_TRUE(wm::AsfHeaderIsProtected(bytes.data(), bytes.size()));
}

}  // namespace
}  // namespace quaverly
