#pragma once
#include <filesystem>
#include <string>

namespace quaverly {

// A loadable module (dlopen) that is unloaded when the object goes away.
class SharedModule {
 public:
  SharedModule() = default;
  // `path` with a folder loads that file; a bare name searches the library path.
  explicit SharedModule(const std::filesystem::path& path);
  ~SharedModule();
  SharedModule(SharedModule&& other) noexcept;
  SharedModule& operator=(SharedModule&& other) noexcept;
  SharedModule(const SharedModule&) = delete;
  SharedModule& operator=(const SharedModule&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  // The exported symbol or nullptr.
  void* Symbol(const char* name) const;
  template <typename Fn>
  Fn Function(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace quaverly
