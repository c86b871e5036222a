#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quaverly {

// The per-user profile that stands in for the registry key
// Ondrel\Brondel\Settings2: one INI file, one section.
class UserProfile {
 public:
  static constexpr std::string_view kSection = "Settings2";

  explicit UserProfile(std::filesystem::path file) : file_(std::move(file)) {}

  std::string GetString(std::string_view key, std::string_view fallback) const;
  int32_t GetInt(std::string_view key, int32_t fallback) const;
  bool SetString(std::string_view key, std::string_view value) const;
  bool SetInt(std::string_view key, int32_t value) const;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace quaverly
