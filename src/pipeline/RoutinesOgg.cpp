#include "pipeline/FileConverter.h"

namespace quaverly {

int CFileConverter::WavToOgg(const std::string&, const std::string&) { return 0; }
int CFileConverter::WmaToOgg(const std::string&, const std::string&) { return 0; }
int CFileConverter::OggToWav(const std::string&, const std::string&) { return 0; }
int CFileConverter::OggToWma(const std::string&, const std::string&) { return 0; }
int CFileConverter::OggToMp3(const std::string&, const std::string&) { return 0; }

}  // namespace quaverly
