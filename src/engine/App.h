#pragma once
#include <filesystem>
#include <stop_token>
#include <string>

namespace quaverly {
class IConversionDialog;
}

namespace quaverly::engine {

// The engine's run record: options of one conversion and who to report to.
struct ConverterApp {
  IConversionDialog* progressDialog = nullptr;
  std::stop_token stop;
  std::filesystem::path programDir;
};

// Converts `source` to `target`, the output chosen by the target's extension.
bool Convert(ConverterApp& app, const std::string& source, const std::string& target);

}  // namespace quaverly::engine
