#pragma once
#include <functional>
#include <string>
#include <vector>

// Copying and moving files and folders into a folder, as a paste does.
// Plain C++ (no Qt) so it runs without a display. No file the user did not
// choose to replace is ever replaced, not even when another program creates
// the target name while we work: a copy is made under a PendingFile's
// hidden name and takes its own name with RenameNoReplace.

namespace quaverly::files {

enum class TransferMode { Copy, Move };
enum class ConflictChoice { Replace, KeepBoth, Skip, Cancel };

struct Conflict {
  std::string source;
  std::string target;
  bool sourceIsFolder = false;
  bool targetIsFolder = false;
  // A file replaces a file; a folder is merged into a folder. A file and a
  // folder never replace each other.
  bool CanReplace() const { return sourceIsFolder == targetIsFolder; }
};
using ConflictPrompt = std::function<ConflictChoice(const Conflict&)>;

struct TransferResult {
  bool cancelled = false;           // the user chose Cancel at a conflict
  std::vector<std::string> errors;  // "path: reason", one per failed item
};

// Copies or moves every source (file, folder with its contents, or
// symbolic link) into `folder` under its own name. A source that is
// already there is copied beside itself under a new name (a move leaves it
// alone); an existing target is put to `ask`. Moves across file systems
// copy, then delete the source.
TransferResult TransferFiles(const std::vector<std::string>& sources, const std::string& folder, TransferMode mode,
                             const ConflictPrompt& ask);

}  // namespace quaverly::files
