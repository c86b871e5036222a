/*
 * Tests the profile parser and the manager that hands out the built-in profiles. The shipped files
 * are checked both as raw bytes and as parsed values. Small profiles built in memory are then
 * broken in one way at a time to see them refused, and the manager is asked for its list by index
 * and by name, with values outside the list as well.
 */
#include <gtest/gtest.h>

#include "Profile.h"
#include "support/TempDir.h"

namespace quaverly::mediagraph {
namespace {

using test::ProgramDir;

// Writes a little-endian byte order mark and then each character followed by a zero byte, which is
// right only for ASCII input.
std::string Utf16(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += c, out += '\0';
  return out;
}

struct BuiltIn {
  const char* name;
  const char* fourcc;
};

// Test names show the profile, not the bytes of the record.
void PrintTo(const BuiltIn& b, std::ostream* os) { *os << b.name; }

class BuiltInProfileTest : public testing::TestWithParam<BuiltIn> {};

// The three files share every value checked here except the video fourcc, which is why that is the
// only expected value in the parameter.
TEST_P(BuiltInProfileTest, ShipsTheProfileValues) {
  const std::filesystem::path file = ProgramDir() / "profiles" / (std::string(GetParam().name) + ".prx");
  const std::string bytes = test::ReadTextFile(file);
  ASSERT_EQ(bytes.size(), 6770u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  // The text ends with a 16-bit null, which is part of the 6770 bytes.
  EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));

  const auto p = ReadProfileFile(file);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->version, 589824u);
  EXPECT_EQ(p->name, "Windows Media Video 8 for Local Area Network (256 Kbps)");
  ASSERT_EQ(p->streams.size(), 2u);
  const ProfileStream& a = p->streams[0];
  EXPECT_FALSE(a.video);
  EXPECT_EQ(a.number, 1);
  EXPECT_EQ(a.inputName, "Audio804");
  EXPECT_EQ(a.bitrate, 40000);
  EXPECT_EQ(a.bufferWindow, 5000);
  EXPECT_EQ(a.language, "zh-cn");
  EXPECT_EQ(a.formatTag, 353);
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(a.sampleRate, 32000);
  EXPECT_EQ(a.avgBytesPerSec, 5000);
  EXPECT_EQ(a.blockAlign, 960);
  EXPECT_EQ(a.codecData, "00880000170080250000");
  const ProfileStream& v = p->streams[1];
  EXPECT_TRUE(v.video);
  EXPECT_EQ(v.number, 2);
  EXPECT_EQ(v.bitrate, 185000);
  EXPECT_EQ(v.quality, 75);
  EXPECT_EQ(v.maxKeyFrameSpacing, 100000000);
  EXPECT_EQ(v.width, 320);
  EXPECT_EQ(v.height, 240);
  EXPECT_EQ(v.bitCount, 24);
  EXPECT_EQ(v.avgTimePerFrame, 333333);
  EXPECT_EQ(v.fourcc, GetParam().fourcc);
}

INSTANTIATE_TEST_SUITE_P(All, BuiltInProfileTest,
                         testing::Values(BuiltIn{"PROFILE_AV7", "WMV1"}, BuiltIn{"PROFILE_AV8", "WMV2"},
                                         BuiltIn{"PROFILE_AV9", "WMV3"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileParseTest, RefusesWhatIsNotAUsableProfile) {
  const std::string audio =
      "<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" bitrate=\"40000\">"
      "<waveformatex nChannels=\"CH\" nSamplesPerSec=\"32000\"/></streamconfig>";
  // Puts a channel count in place of the CH mark and wraps the stream in a profile element.
  auto with = [&audio](const std::string& channels) {
    std::string s = audio;
    s.replace(s.find("CH"), 2, channels);
    return "<profile version=\"589824\" name=\"n\">" + s + "</profile>";
  };
  // The unbroken profile has to parse first; otherwise the refusals below would prove nothing.
  ASSERT_TRUE(ParseProfile(Utf16(with("2"))));
  // The empty case still holds its two-byte order mark. The cut at 120 bytes keeps the mark and 59
  // characters, which ends the text right after "majortype=".
  const std::string cases[] = {
      Utf16(""),                                                   // empty
      Utf16("<other>" + audio + "</other>"),                       // no profile element
      Utf16("<profile version=\"1\"></profile>"),                  // no streams
      Utf16(with("0")),                                            // no channels
      Utf16(with("7")),                                            // more than stereo
      Utf16(with("2")).substr(0, 120),                             // cut short inside a tag
      Utf16("<profile><streamconfig majortype=\"{00000000-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" "
            "bitrate=\"1\"/></profile>"),                          // unknown stream type
  };
  // The size in the message tells which case failed.
  for (const std::string& c : cases) EXPECT_FALSE(ParseProfile(c)) << c.size();
  // Longer than the limit, even when valid.
  std::string padded = Utf16(with("2"));
  // Half the limit in spaces takes two bytes each, so the padding with the profile before it
  // exceeds the limit. The substr drops the second byte order mark.
  padded += Utf16(std::string(kMaxProfileBytes / 2, ' ')).substr(2);
  EXPECT_FALSE(ParseProfile(padded));
}

TEST(ProfileManagerTest, OffersTheBuiltInProfilesAsTheSystemList) {
  ProfileManager manager(ProgramDir() / "profiles");
  // An unsupported version must give an error; the list is read after a supported one has been
  // set.
  EXPECT_LT(manager.SetSystemProfileVersion(0x00070000), 0);
  ASSERT_EQ(manager.SetSystemProfileVersion(kProfileVersion8), S_OK);
  uint32_t count = 0;
  ASSERT_EQ(manager.GetSystemProfileCount(&count), S_OK);
  EXPECT_EQ(count, 3u);
  Profile p;
  // Indexes start at 0, so 2 is the last of the three profiles and 3 is already out of range.
  ASSERT_EQ(manager.LoadSystemProfile(2, &p), S_OK);
  EXPECT_EQ(p.streams.at(1).fourcc, "WMV3");
  EXPECT_EQ(manager.LoadSystemProfile(3, &p), E_INVALIDARG);
  EXPECT_FALSE(manager.LoadBuiltIn("PROFILE_AV6"));
  // A missing directory shows up as a failed load, not when the manager is made.
  EXPECT_FALSE(ProfileManager("/nonexistent").LoadBuiltIn("PROFILE_AV9"));
}

}  // namespace
}  // namespace quaverly::mediagraph
