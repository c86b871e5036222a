#pragma once
#include <filesystem>
#include <stop_token>

#include "settings/EncoderSettings.h"
#include "pipeline/ConversionJob.h"

namespace quaverly {

class IConversionDialog;

struct JobResult {
  int succeeded = 0;
  int failed = 0;
  bool cancelled = false;  // Cancel in the existing-file prompt
  bool stopped = false;    // Stop: no summary was written
};

// Converts the pairs of a job, up to `ConversionsAtOnce(settings)` at the
// same time, applying the existing-file policy and reporting to the
// dialog. Names, prompts, log and counts are those of converting one file
// after another; only the time differs. Runs on the caller's thread (the
// dialog's owner puts it on a worker thread); the conversions run on
// threads of their own, all joined before Run returns.
class ConversionWorker {
 public:
  ConversionWorker(std::filesystem::path programDir, EncoderSettings settings)
      : programDir_(std::move(programDir)), settings_(settings) {}

  JobResult Run(const ConversionJob& job, IConversionDialog& dialog, std::stop_token stop = {});

 private:
  std::filesystem::path programDir_;
  EncoderSettings settings_;  // as they were when the job started
};

// The summary line "转换结束: 已完成:%d，失败:%d。" of a job.
std::string JobSummary(const JobResult& result);

// The existing-file prompt's text for `target`.
std::string ExistingFileMessage(const std::string& target);

}  // namespace quaverly
