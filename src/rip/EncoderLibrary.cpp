/*
 * Finds an encoder's codec module on disk and words the message for one that cannot be loaded.
 */
#include "rip/EncoderLibrary.h"

namespace quaverly::rip {

EncoderLibrary EncoderLibrary::Load(const std::filesystem::path& programFolder, const std::string& fileName,
                                    const std::filesystem::path& subFolder) {
  EncoderLibrary library;
  // Stays the program-folder path even when the sub-folder is tried, so a message names the
  // primary location.
  library.firstPath = programFolder / fileName;
  library.module = SharedModule(library.firstPath);
  if (!library.module.loaded()) library.module = SharedModule(programFolder / subFolder / fileName);
  return library;
}

std::string CannotLoadEncoderText(const std::filesystem::path& path) {
  return "无法载入编码器: " + path.string() +
         "\n请确定你已打开了 Brondel.exe 并且该文件与 DLL 文件位于相同的路径\n"
         "如果你创建了快捷方式，请确认工作目录是否被正确设置";
}

}  // namespace quaverly::rip
