#include "pipeline/ConversionWorker.h"

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <list>
#include <mutex>
#include <thread>

#include "common/ConversionDialog.h"
#include "common/FileSystem.h"
#include "common/Text.h"
#include "encoders/AlbumGain.h"
#include "pipeline/FileConverter.h"
#include "pipeline/JobLog.h"
#include "pipeline/JobProgress.h"
#include "pipeline/TargetClaims.h"

namespace quaverly {
namespace fs = std::filesystem;
namespace {

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

std::vector<uint64_t> SourceSizes(const ConversionJob& job) {
  std::vector<uint64_t> sizes;
  for (const ConversionPair& pair : job) {
    std::error_code ec;
    const auto size = fs::file_size(pair.source, ec);
    sizes.push_back(ec ? 0 : static_cast<uint64_t>(size));
  }
  return sizes;
}

// A running file's side of the dialog: its progress goes to the dialog and
// to the job's overall progress, its texts to the job's log in job order.
class FileView final : public IConversionDialog {
 public:
  FileView(IConversionDialog& dialog, JobLog& log, JobProgressReporter& progress, int fileIndex)
      : dialog_(dialog), log_(log), progress_(progress), index_(fileIndex) {}

  void SetStatusText(const std::string& text) override { dialog_.SetStatusText(text); }
  void SetFromToText(int fileIndex, const std::string& text) override { dialog_.SetFromToText(fileIndex, text); }
  void AppendLog(const std::string& text) override { log_.Append(index_, text); }
  void SetPercentText(int fileIndex, const std::string& text) override { dialog_.SetPercentText(fileIndex, text); }
  void SetProgressPos(int fileIndex, int percent) override {
    dialog_.SetProgressPos(fileIndex, percent);
    progress_.SetFilePercent(fileIndex, percent);
  }
  void SetBusy(int fileIndex, bool on) override { dialog_.SetBusy(fileIndex, on); }
  ExistingFileAnswer AskExistingFile(const std::string& message) override { return dialog_.AskExistingFile(message); }
  void ConversionDone() override {}
  void Write(LogStream stream, std::string_view text) override { log_.Write(index_, stream, text); }

 private:
  IConversionDialog& dialog_;
  JobLog& log_;
  JobProgressReporter& progress_;
  const int index_;
};

struct RunningFile {
  explicit RunningFile(int fileIndex) : index(fileIndex) {}
  const int index;
  bool finished = false;
  std::jthread thread;
};

}  // namespace

std::string JobSummary(const JobResult& result) {
  return Format("转换结束: 已完成:%d，失败:%d。", result.succeeded, result.failed);
}

std::string ExistingFileMessage(const std::string& target) {
  return "文件 \"" + target + "\" 已存在!\r\n\r\n请选择你想要进行的设置。";
}

JobResult ConversionWorker::Run(const ConversionJob& job, IConversionDialog& dialog, std::stop_token stop) {
  const int total = static_cast<int>(job.size());
  const int atOnce = ConversionsAtOnce(settings_);
  // Loaded once by the first file that needs each, then shared.
  const auto modules = std::make_shared<CodecModules>();
  JobLog log(dialog, atOnce == 1);
  JobProgressReporter progress(dialog, SourceSizes(job));
  TargetClaims claims;                   // in memory only; nothing is put on disk for a claim
  std::vector<std::string> madeFolders;  // kept sub-folders the job made
  AlbumGain gains;                       // the targets' loudness, when ReplayGain is on

  // Guards the counts, the running list and the claims (a running file
  // claims a new name when another program took its own).
  std::mutex mutex;
  std::condition_variable_any changed;
  JobResult result;
  std::list<RunningFile> running;  // after everything its threads use: joined first

  const auto busy = [&] {
    int n = 0;
    for (const RunningFile& r : running) n += r.finished ? 0 : 1;
    return n;
  };
  const auto isRunning = [&](int index) {
    for (const RunningFile& r : running)
      if (r.index == index && !r.finished) return true;
    return false;
  };
  const auto joinFinished = [&] {
    std::list<RunningFile> done;
    {
      std::lock_guard lock(mutex);
      for (auto it = running.begin(); it != running.end();) {
        const auto next = std::next(it);
        if (it->finished) done.splice(done.end(), running, it);
        it = next;
      }
    }
    // Their threads have only to return now.
    done.clear();
  };
  const auto finishFile = [&](int index, const Result& converted) {
    // The file's log names the file (the lines before) and the reason.
    if (converted)
      log.Append(index, "转换完成!\n\n");
    else
      log.Append(index, converted.text().empty() ? "转换失败! (未知错误!)\n\n"
                                                 : "转换失败! (" + converted.text() + ")\n\n");
    {
      std::lock_guard lock(mutex);
      ++(converted ? result.succeeded : result.failed);
    }
    dialog.FileFinished(index);
    progress.FileDone(index);
    log.Finish(index);
  };

  bool renameChoice = true;
  bool remembered = false;
  for (int index = 0; index < total; ++index) {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, stop, [&] { return busy() < atOnce; });
    }
    joinFinished();
    if (stop.stop_requested()) break;
    const ConversionPair& pair = job[static_cast<std::size_t>(index)];

    // Name and claim the target before anything is written to it.
    std::string target = pair.target;
    bool overwrite = false;
    int waitFor = -1;  // an earlier file whose target this one overwrites
    std::string sourceKept;  // the log's word when "覆盖" met the source itself
    std::string failure;
    {
      // Kept sub-folders are made now, before the file's thread writes in them.
      std::lock_guard lock(mutex);
      ResultOf<std::vector<std::string>> made = CreateTargetFolders(pair);
      if (made)
        madeFolders.insert(madeFolders.end(), made->begin(), made->end());
      else
        failure = made.text();
    }
    std::unique_lock claimLock(mutex);
    if (failure.empty() && claims.Taken(target)) {
      if (!remembered) {
        claimLock.unlock();  // a prompt may wait long; the running files go on
        const ExistingFileAnswer answer = dialog.AskExistingFile(ExistingFileMessage(target));
        claimLock.lock();
        if (!answer.proceed) {
          result.cancelled = true;
          break;
        }
        renameChoice = answer.autoRename || answer.timedOut;
        if (answer.remember && !answer.timedOut) remembered = true;
      }
      // A target that is the source itself is never overwritten.
      if (!renameChoice && !SameFile(pair.source, target)) {
        overwrite = true;
        waitFor = claims.Holder(target);
      } else {
        const std::string wanted = target;
        target = MakeUniqueTargetName(target, claims);
        if (!renameChoice) sourceKept = Format(kTextSourceNotOverwritten, wanted.c_str(), target.c_str());
      }
    }
    if (result.cancelled) break;
    claims.Claim(target, index);
    claimLock.unlock();

    dialog.SetStatusText(Format("正在转换 (%d/%d) ...", index + 1, total));
    dialog.SetFromToText(index, "从: " + ShortenPathForDisplay(pair.source) + "\n到: " + ShortenPathForDisplay(target) + "\n");
    log.Append(index, "从: " + pair.source + "\n到: " + target + "\n" + sourceKept);
    if (!failure.empty()) {
      finishFile(index, Result::Error(failure));
      continue;
    }

    std::unique_lock lock(mutex);
    // Overwriting an earlier file's target waits for that file, so the
    // later one wins as it would one after another.
    if (waitFor >= 0) changed.wait(lock, [&] { return !isRunning(waitFor); });
    RunningFile& slot = running.emplace_back(index);
    slot.thread = std::jthread([&, index, target, overwrite, source = pair.source, finished = &slot.finished] {
      FileView view(dialog, log, progress, index);
      CFileConverter converter(programDir_, settings_, modules);
      converter.dialog = &view;
      converter.fileIndex = index;
      converter.stop = stop;
      converter.ApplyJobBitrates();
      // Another program took the name meanwhile: the job's next free name.
      std::string finalName = target;
      const auto nextName = [&, index](const std::string& taken) {
        std::lock_guard claiming(mutex);
        const std::string name = MakeUniqueTargetName(taken, claims);
        claims.Claim(name, index);
        finalName = name;
        return name;
      };
      const Result converted = converter.ConvertFile(source, target, overwrite, nextName);
      if (converted && converter.loudness) gains.Add(finalName, std::move(*converter.loudness));
      finishFile(index, converted);
      {
        std::lock_guard done(mutex);
        *finished = true;
      }
      changed.notify_all();
    });
  }

  {
    // Stop reaches the running conversions through their own token.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return busy() == 0; });
  }
  joinFinished();
  // Folders made for files that did not arrive are taken away again.
  RemoveEmptyFolders(madeFolders);

  if (stop.stop_requested()) {
    result.stopped = true;
    return result;
  }
  // The album's gain needs every file of its folder, so the tags come last.
  if (Result tagged = gains.WriteTags(); !tagged) dialog.AppendLog(tagged.text() + "\n");
  const std::string summary = JobSummary(result);
  dialog.SetStatusText(summary);
  dialog.AppendLog(summary);
  dialog.ConversionDone();
  return result;
}

}  // namespace quaverly
