#include "pipeline/FileConverter.h"

namespace quaverly {

int CFileConverter::WavToWma(const std::string&, const std::string&) { return 0; }
int CFileConverter::WmaToWav(const std::string&, const std::string&) { return 0; }
int CFileConverter::WmaToWma(const std::string&, const std::string&) { return 0; }
int CFileConverter::WmaToMp3(const std::string&, const std::string&) { return 0; }

}  // namespace quaverly
