#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/EncoderSettings.h"
#include "cd/RipSettings.h"
#include "common/DebugLog.h"
#include "common/PrivateProfile.h"
#include "libsnd/LibSndModule.h"
#include "encoders/AlbumGain.h"
#include "rip/CueSheetWriter.h"
#include "rip/Encoder.h"
#include "rip/FifoBuffer.h"
#include "rip/IRipDialog.h"
#include "rip/PlayList.h"
#include "rip/RipLog.h"
#include "rip/RipState.h"
#include "rip/RipStatusLog.h"
#include "rip/RipTask.h"
#include "rip/TrackExtractor.h"

namespace quaverly::rip {

class TrackChecksums;

// Everything a rip job reads besides its tasks, fixed for the run.
struct RipJobSettings {
  cd::RipConfig config;            // the ripping configuration ("General" of Brondel.ini)
  EncoderSettings outputSettings;  // the main window's choices: defaults of the encoder keys
  PrivateProfile brondelIni;       // "EncoderSetting_%02d" sections, "Debug" switches
  std::filesystem::path programFolder;  // the codec modules
  std::optional<RipSheet> sheet;        // the disc's layout: a CUE sheet beside the rip (WriteCueSheet)
  RipLogHeader logHeader;               // the drive and the disc, for the rip log
  AccurateRipChecker accurateRip;       // empty: no database lookup
};

using EncoderFactory = std::function<std::unique_ptr<CEncoder>(int type, const EncoderEnvironment&)>;

// One rip: extracts every task's track, encodes it (on the fly or through
// an intermediate WAV file), normalises, tags, logs each step in the
// disc's status log and writes the playlists. Runs on the caller's thread
// (the dialog's worker or the CLI); stopped through state().RequestStop().
class RipJob {
 public:
  // A step's outcome: go on, end the job, or leave this task.
  enum StepResult { kDone = 0, kError = 1, kSkip = 2 };

  RipJob(std::vector<RipTask> tasks, RipJobSettings settings, ITrackExtractor& extractor, IRipDialog& dialog,
         EncoderFactory encoders = CreateEncoder);
  ~RipJob();
  RipJob(const RipJob&) = delete;
  RipJob& operator=(const RipJob&) = delete;

  RipState& state() { return state_; }
  const std::vector<RipTask>& tasks() const { return tasks_; }
  const RipStatusLog* statusLog() const { return statusLog_.get(); }
  // Each task's checksums, errors and proof, in task order.
  const std::vector<TrackRecord>& records() const { return records_; }
  // The rip log once written.
  const std::filesystem::path& ripLogPath() const { return ripLogPath_; }

  // Works through the tasks; true when every one completed (or was kept
  // because its target exists) with no uncorrected error. Ends by
  // unlocking the tray, ejecting when configured, and RipDone.
  bool RipFunc();

 private:
  struct TaskRun;

  StepResult RunTask(RipTask& task);
  StepResult RunSteps(TaskRun& run);
  // Extracts and encodes at once, through the asynchronous encoder (any
  // in-process encoder).
  StepResult RipOnTheFly(TaskRun& run);
  StepResult RipToWav(TaskRun& run);
  StepResult GetMaxWaveValue(TaskRun& run);
  StepResult NormWav(TaskRun& run);
  // Encodes the ripped WAV with the job's encoder, in process or by its program.
  StepResult EncodeWav(TaskRun& run);
  StepResult WriteId3Tag(TaskRun& run);
  StepResult MP3ToRiffWav(TaskRun& run);
  // The cover file beside the first ripped track.
  void SaveCover();
  StepResult AddToPlayList();
  // The CUE sheet of a complete rip, when the settings ask for one.
  Result WriteCueSheet();
  Result WriteWmaAttributes(const RipTask& task);
  // LibSnd.so, loaded on first use.
  ResultOf<std::shared_ptr<const LibSndModule>> SoundFiles();

  // Extracts the task's track, handing every chunk to `consume`; writes
  // the [J] lines and the job state. kError when the extraction failed
  // (also at its start), was stopped, or `consume` failed.
  StepResult Extract(TaskRun& run, const std::function<Result(uint8_t*, std::size_t)>& consume);
  void FinishExtractionLog(TaskRun& run, StepResult result, const char* completedFormat, const char* abortedFormat);

  // Looks the ripped track up in the AccurateRip database and, with test
  // and copy, reads it again until a pass agrees; a track left in doubt
  // fails the job.
  void ProveTrack(TrackRecord& record, const RipTask& task);
  // A task's record before it runs: its sectors and how they are read.
  TrackRecord NewRecord(const RipTask& task) const;
  // The CRC32 of one more read of the task's sectors; nothing when the
  // read failed or was stopped.
  std::optional<uint32_t> ReadTestPass(const RipTask& task);
  // The rip log beside the first track (not after a stop).
  void WriteRipLog();

  void SetMode(RipMode mode);
  void LogLine(int track, RipStatusLog::Kind kind, const std::string& text);
  void Message(const std::string& text);
  std::unique_ptr<CEncoder> MakeEncoder();

  std::vector<RipTask> tasks_;
  RipJobSettings settings_;
  ITrackExtractor& extractor_;
  IRipDialog& dialog_;
  EncoderFactory encoders_;
  PrivateProfile encoderSettings_;  // brondelIni with the output settings as defaults
  RipState state_;
  ModuleLog log_;
  AsyncEncoderLog asyncLog_;
  std::shared_ptr<const LibSndModule> soundFiles_;
  ResultOf<std::filesystem::path> workFolder_;  // the user's private folder in TempDir
  std::unique_ptr<RipStatusLog> statusLog_;
  std::vector<PlayListEntry> ripped_;
  AlbumGain albumGain_;  // the encoded tracks' loudness, when ReplayGain is on
  std::vector<TrackRecord> records_;
  std::filesystem::path ripLogPath_;
  bool failed_ = false;
};

}  // namespace quaverly::rip
