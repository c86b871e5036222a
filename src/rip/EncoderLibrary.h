#pragma once
#include <filesystem>
#include <string>

#include "common/SharedModule.h"

namespace quaverly::rip {

// A codec module of an encoder: looked up in the program folder, then in the
// module's own sub-folder of it (as "MP3Enc/Dll/Release/").
struct EncoderLibrary {
  SharedModule module;
  std::filesystem::path firstPath;  // the path named when neither place has it

  static EncoderLibrary Load(const std::filesystem::path& programFolder, const std::string& fileName,
                             const std::filesystem::path& subFolder);
  bool loaded() const { return module.loaded(); }
};

// "无法载入编码器: <path>..." for a module that is not found.
std::string CannotLoadEncoderText(const std::filesystem::path& path);

// " (不可用)", appended to the name of an encoder whose module is missing.
inline constexpr const char* kNotAvailableText = " (不可用)";

}  // namespace quaverly::rip
