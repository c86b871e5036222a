/*
 * Plans a job as source and target pairs, touching the disk only to check that each source exists.
 * Making kept sub-folders is left to CreateTargetFolders, which ConversionWorker::Run calls as
 * each file's turn comes. Run collects the folders made and passes them to RemoveEmptyFolders once
 * the conversions have ended.
 */
#include "pipeline/ConversionJob.h"

#include <cstdio>
#include <filesystem>

#include "common/FileSystem.h"
#include "common/Utf8.h"

namespace quaverly {
namespace fs = std::filesystem;
namespace {

}  // namespace

ConversionJob BuildConversionJob(const JobInput& input) {
  ConversionJob job;
  for (const std::string& source : input.sources) {
    const fs::path src(source);
    if (!PathExists(source, IfUnreadable::Missing)) continue;
    fs::path folder = input.sameFolder ? src.parent_path() : fs::path(input.outputFolder);
    std::string createBelow;
    if (!input.sameFolder && !input.keepSubFoldersBelow.empty()) {
      // With root /m and output /out, /m/a/b.wav gives "a" and lands in /out/a; a source directly
      // in /m gives "." and stays flat.
      const fs::path sub = src.parent_path().lexically_relative(fs::path(input.keepSubFoldersBelow));
      // Only a source below the root keeps its path; ".." never climbs out.
      if (!sub.empty() && sub != "." && *sub.begin() != "..") {
        createBelow = folder.string();
        folder /= sub;
      }
    }
    std::string name = src.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    // Targets may repeat here: a.wav and a.ogg in one folder collide, which Run settles when it
    // claims names.
    job.push_back({source, (folder / (name + "." + input.extension)).string(), createBelow});
  }
  return job;
}

ResultOf<std::vector<std::string>> CreateTargetFolders(const ConversionPair& pair) {
  std::vector<std::string> made;
  if (pair.createFoldersBelow.empty()) return made;
  const fs::path base(pair.createFoldersBelow);
  std::error_code ec;
  if (!fs::is_directory(base, ec)) return Result::Error("Output folder not found: " + base.string());
  fs::path folder = base;
  for (const fs::path& part : fs::path(pair.target).parent_path().lexically_relative(base)) {
    folder /= part;
    if (fs::is_directory(folder, ec)) continue;
    if (!fs::create_directory(folder, ec)) {
      // On failure the caller gets no list, so the folders made so far must be removed here.
      RemoveEmptyFolders(made);
      return Result::Error("Cannot create folder " + folder.string() + ": " + ec.message());
    }
    made.push_back(folder.string());
  }
  return made;
}

void RemoveEmptyFolders(const std::vector<std::string>& folders) {
  // Children follow their parents in the list, so going backwards empties each parent first.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    std::error_code ec;
    // remove() takes only an empty folder; a full one stays, which is right.
    fs::remove(*it, ec);
  }
}

std::string ShortenPathForDisplay(const std::string& path) {
  if (path.size() <= 54) return path;
  return std::string(Utf8Prefix(path, 25)) + " ... " + std::string(Utf8Suffix(path, 25));
}

}  // namespace quaverly
