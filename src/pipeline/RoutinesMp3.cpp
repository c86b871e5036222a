#include "pipeline/FileConverter.h"

namespace quaverly {

int CFileConverter::WavToMp3(const std::string&, const std::string&) { return 0; }

}  // namespace quaverly
