#include "pipeline/ConversionWorker.h"

#include <cstdio>
#include <filesystem>

#include "common/ConversionDialog.h"
#include "common/FileSystem.h"
#include "common/Text.h"
#include "pipeline/FileConverter.h"
#include "pipeline/WmaReader.h"

namespace quaverly {
namespace fs = std::filesystem;
namespace {

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

}  // namespace

std::string JobSummary(const JobResult& result) {
  return Format("转换结束: 已完成:%d，失败:%d。", result.succeeded, result.failed);
}

std::string ExistingFileMessage(const std::string& target) {
  return "文件 \"" + target + "\" 已存在!\r\n\r\n请选择你想要进行的设置。";
}

JobResult ConversionWorker::Run(const ConversionJob& job, IConversionDialog& dialog, std::stop_token stop) {
  CFileConverter converter(programDir_, settings_);
  converter.dialog = &dialog;
  converter.stop = stop;
  converter.ApplyJobBitrates();

  JobResult result;
  bool renameChoice = true;
  bool remembered = false;
  const int total = static_cast<int>(job.size());

  for (int index = 0; index < total; ++index) {
    if (stop.stop_requested()) {
      result.stopped = true;
      break;
    }
    const std::string& source = job[static_cast<std::size_t>(index)].source;
    std::string target = job[static_cast<std::size_t>(index)].target;
    bool overwrite = false;

    if (PathExists(target, IfUnreadable::Present)) {
      if (!remembered) {
        const ExistingFileAnswer answer = dialog.AskExistingFile(ExistingFileMessage(target));
        if (!answer.proceed) {
          result.cancelled = true;
          break;
        }
        renameChoice = answer.autoRename || answer.timedOut;
        if (answer.remember && !answer.timedOut) remembered = true;
      }
      // A target that is the source itself is never overwritten.
      if (renameChoice || SameFile(source, target))
        target = MakeUniqueTargetName(target);
      else
        overwrite = true;
    }

    dialog.SetStatusText(Format("正在转换 (%d/%d) ...", index + 1, total));
    dialog.SetFromToText("从: " + ShortenPathForDisplay(source) + "\n到: " + ShortenPathForDisplay(target) + "\n");
    dialog.AppendLog("从: " + source + "\n到: " + target + "\n");

    ResetSharedWmaReader();
    // Kept sub-folders: made now, and taken away again if nothing lands there.
    const ResultOf<std::vector<std::string>> madeFolders = CreateTargetFolders(job[static_cast<std::size_t>(index)]);
    const Result converted = madeFolders ? converter.ConvertFile(source, target, overwrite) : madeFolders.status();
    if (madeFolders && (!converted || stop.stop_requested())) RemoveEmptyFolders(*madeFolders);
    if (converted) {
      dialog.AppendLog("转换完成!\n\n");
      ++result.succeeded;
    } else {
      // The file log names the file (the lines above) and the reason.
      dialog.AppendLog(converted.text().empty() ? "转换失败! (未知错误!)\n\n"
                                                : "转换失败! (" + converted.text() + ")\n\n");
      ++result.failed;
    }
    if (stop.stop_requested()) {
      result.stopped = true;
      break;
    }
  }

  if (!result.stopped) {
    const std::string summary = JobSummary(result);
    dialog.SetStatusText(summary);
    dialog.AppendLog(summary);
    dialog.ConversionDone();
  }
  return result;
}

}  // namespace quaverly
