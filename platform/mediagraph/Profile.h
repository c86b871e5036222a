#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MediaGraph.h"

namespace quaverly::mediagraph {

// One stream of a Windows Media profile.
struct ProfileStream {
  bool video = false;
  int number = 0;
  std::string name, inputName, language;
  int bitrate = 0;
  int bufferWindow = 0;
  // audio
  int formatTag = 0, channels = 0, sampleRate = 0, avgBytesPerSec = 0, blockAlign = 0, bitsPerSample = 0;
  std::string codecData;
  // video
  int width = 0, height = 0, bitCount = 0, quality = 0;
  int64_t avgTimePerFrame = 0, maxKeyFrameSpacing = 0;
  std::string fourcc;
};

struct Profile {
  uint32_t version = 0;
  std::string name, description;
  std::vector<ProfileStream> streams;

  const ProfileStream* StreamByNumber(int number) const;
  bool RemoveStreamByNumber(int number);
};

// Largest profile text accepted, in bytes.
constexpr size_t kMaxProfileBytes = 307200;

// Parses a profile from UTF-16 little-endian XML (an optional byte-order
// mark, ending at the first zero character or the end of the data).
std::optional<Profile> ParseProfile(std::string_view utf16Bytes);

// Reads a profile file (at most kMaxProfileBytes); none when too long,
// unreadable or not a profile.
std::optional<Profile> ReadProfileFile(const std::filesystem::path& path);

constexpr uint32_t kProfileVersion8 = 0x00080000;
constexpr uint32_t kProfileVersion9 = 0x00090000;

// The profile manager: parses profiles and offers the system list, which
// holds the built-in profiles shipped in the program's profile folder.
class ProfileManager {
 public:
  explicit ProfileManager(std::filesystem::path profileFolder) : folder_(std::move(profileFolder)) {}
  HRESULT SetSystemProfileVersion(uint32_t version);
  HRESULT GetSystemProfileCount(uint32_t* count) const;
  HRESULT LoadSystemProfile(uint32_t index, Profile* profile) const;
  HRESULT LoadProfileByData(std::string_view utf16Bytes, Profile* profile) const;
  // A built-in profile by its name ("PROFILE_AV9"); none when missing or too long.
  std::optional<Profile> LoadBuiltIn(const std::string& name) const;
  static const std::vector<std::string>& BuiltInNames();

 private:
  std::filesystem::path folder_;
  uint32_t version_ = kProfileVersion8;
};

}  // namespace quaverly::mediagraph
