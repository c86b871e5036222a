#include "engine/App.h"

namespace quaverly::engine {

bool Convert(ConverterApp&, const std::string&, const std::string&) { return false; }

}  // namespace quaverly::engine
