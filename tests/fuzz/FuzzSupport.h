#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quaverly::fuzz {

// A folder of this process's own below $TMPDIR, removed when the process ends.
const std::filesystem::path& ScratchDir();

// Writes the input to `name` in the scratch folder, for readers that take a path.
std::filesystem::path WriteInput(const std::string& name, const uint8_t* data, std::size_t size);

}  // namespace quaverly::fuzz
