/*
 * Rips a list of CD tracks one after another and leaves audio files, playlists, a cue sheet, a
 * cover, album gains and a log. RipFunc sends each task through RunTask and RunSteps: the sectors
 * go straight into the encoder, or into a WAV that is normalised and encoded afterwards. A TaskRun
 * carries one task's state between the steps. state_ carries progress out to the display and the
 * stop request in, while ripped_ and records_ collect what the playlists, the cover and the
 * summary need after the last track.
 */
#include "rip/RipJob.h"

#include "rip/PcmFileEncoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <thread>
#include <unistd.h>

#include "common/FileSystem.h"
#include "common/PendingFile.h"
#include "common/Text.h"
#include "libsnd/LibSndModule.h"
#include "rip/AsyncEncoder.h"
#include "rip/AudioFile.h"
#include "rip/AlbumTags.h"
#include "tags/ID3Tag.h"
#include "tags/TagFieldWriter.h"
#include "rip/BlockFeeder.h"
#include "rip/EncoderKeyDefaults.h"
#include "rip/Normalisation.h"
#include "rip/RipSideFiles.h"
#include "rip/RipTexts.h"
#include "rip/TrackChecksums.h"
#include "streams/SndStream.h"

namespace quaverly::rip {

namespace fs = std::filesystem;
using Kind = RipStatusLog::Kind;

namespace {

constexpr int kSectorBytes = 2352;
constexpr int kCdRate = 44100;
constexpr int kCdChannels = 2;
constexpr int32_t kId3v2Reservation = 2048;
constexpr std::size_t kAsyncBuffers = 256;

std::string NowText() { return LocalTimeText("%A, %B %d, %Y %H:%M:%S"); }

std::string ElapsedText(std::chrono::steady_clock::duration elapsed) {
  // 3725 seconds become "01:02:05"; the hours are not wrapped at 24.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

void RemoveQuietly(const fs::path& path) {
  // The error_code overload keeps a failed removal from throwing; the error is dropped.
  std::error_code ec;
  fs::remove(path, ec);
}

EncoderTrack TrackOf(const RipTask& task) {
  EncoderTrack track;
  track.outputFolder = task.outputFolder;
  track.baseName = task.targetPath.stem().string();
  track.artist = task.artist;
  track.album = task.album;
  track.title = task.title;
  track.year = task.year;
  track.genre = task.genre;
  track.trackNumber = task.trackNumber;
  track.trackCount = task.trackCount;
  return track;
}

}  // namespace

// What one task hands from step to step. RunTask keeps it on its stack, so the encoder and a
// pending WAV go away with it whatever the outcome. The task is held by reference, because steps
// change its targetPath and later ones must see the new path.
struct RipJob::TaskRun {
  explicit TaskRun(RipTask& t) : task(t) {}
  RipTask& task;
  std::unique_ptr<CEncoder> encoder;
  // False for WAV output, where the extraction writes the target itself.
  bool encode = true;
  bool onTheFly = false;
  bool replace = false;          // OverwriteExisting 1 and the target exists
  std::optional<PendingFile> wav;  // the intermediate WAV, or the WAV target before its rename
  fs::path wavPath;              // where `wav` is written while it lives
  bool targetCreated = false;    // this task put a file at the target path
  bool stopped = false;          // ended by the stop flag
  // The extractor's peak, or the one GetMaxWaveValue finds when a WAV target came back with 0.
  int peak = 0;
  // 1.0 means the samples are unchanged, which is also the condition for using `loudness`.
  double factor = 1.0;
  // Gives the sector at which a read failed and the playing time for the playlist.
  int64_t deliveredBytes = 0;
  // ReplayGain of a track the codec modules encode, measured as it is read.
  std::optional<LoudnessMeter> loudness;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  // Created by Extract once the extractor is open and null until then, so it may be read only
  // after an extraction that ended with kDone.
  std::unique_ptr<TrackChecksums> sums;
};

RipJob::RipJob(std::vector<RipTask> tasks, RipJobSettings settings, ITrackExtractor& extractor, IRipDialog& dialog,
               EncoderFactory encoders)
    : tasks_(std::move(tasks)),
      settings_(std::move(settings)),
      extractor_(extractor),
      dialog_(dialog),
      encoders_(std::move(encoders)),
      encoderSettings_(settings_.brondelIni),
      log_(settings_.brondelIni.GetInt("Debug", "DebugCopyDlg", 0) != 0),
      asyncLog_(AsyncEncoderLog::FromLevel(settings_.brondelIni.GetInt("Debug", "DebugAsynEncoder", 0))),
      workFolder_(PrivateTempFolder(settings_.config.TempDir)) {
  AddEncoderKeyDefaults(encoderSettings_, settings_.config.EncoderType, settings_.outputSettings);
  state_.taskCount = static_cast<int>(tasks_.size());
  // The log needs a disc id from the first task and a folder to live in. Without either it stays
  // null, and LogLine sends its lines to the dialog alone.
  if (!tasks_.empty() && workFolder_) statusLog_ = std::make_unique<RipStatusLog>(*workFolder_, tasks_.front().discId);
  QV_DEBUG(log_, "Leaving RipJob::RipJob");
}

RipJob::~RipJob() = default;

void RipJob::SetMode(RipMode mode) {
  // The state is reset before the dialog is told, so a display that reads state_ during the call
  // finds the new step at 0 percent.
  state_.mode = mode;
  state_.percent = 0;
  state_.restartClock = true;
  dialog_.SetMode(mode, state_.currentTask, state_.taskCount);
}

void RipJob::LogLine(int track, Kind kind, const std::string& text) {
  if (statusLog_) {
    // A line that cannot be stored is reported but still reaches the dialog below.
    if (Result r = statusLog_->Append(track, kind, text); !r) dialog_.ShowMessage(r.text());
  }
  std::string line = RipStatusLog::FormatLine(track, kind, text);
  // FormatLine ends the line with a line feed, which the dialog does not expect.
  line.pop_back();
  dialog_.StatusLine(line);
}

void RipJob::Message(const std::string& text) {
  // After Stop nobody is asked anything: the job is ending.
  if (!state_.aborted()) dialog_.ShowMessage(text);
}

std::unique_ptr<CEncoder> RipJob::MakeEncoder() {
  EncoderEnvironment environment;
  // The encoder gets a pointer, not a copy. encoderSettings_ belongs to the job, so it outlives
  // the encoder, which lives only as long as its TaskRun.
  environment.settings = &encoderSettings_;
  environment.programFolder = settings_.programFolder;
  environment.extEncPath = settings_.config.ExtEncPath;
  environment.extEncOpts = settings_.config.ExtEncOpts;
  environment.id3Comment = settings_.config.ID3Comment;
  environment.id3EncodedBy = settings_.config.ID3EncodedBy;
  return encoders_(settings_.config.EncoderType, environment);
}

// Runs the whole job and returns true only when nothing failed and no stop was requested. A task
// ending in kSkip lets the next track run, even when it has set failed_; a task ending in kError
// ends the loop. The closing steps run in every case, so the dialog gets its summary and RipDone
// after a failure too.
bool RipJob::RipFunc() {
  QV_DEBUG(log_, "Entering RipFunc");
  state_.currentTask = 0;
  if (!workFolder_) {
    // Neither the log nor an intermediate file has a safe place: nothing is ripped.
    Message(workFolder_.text());
    failed_ = true;
    // Must follow the message, since Message is silent once a stop is requested. The loop below
    // then runs no task.
    state_.RequestStop();
  }
  for (std::size_t i = 0; i < tasks_.size() && !state_.aborted(); ++i) {
    state_.currentTask = static_cast<int>(i);
    state_.currentTrack = tasks_[i].trackNumber;
    state_.factor = 1.0;
    state_.peak = 0;
    QV_DEBUG(log_, "Operating on track %d\n", tasks_[i].trackNumber);
    if (RunTask(tasks_[i]) == kError) {
      QV_DEBUG(log_, "RipFunc:: Error occurred, stop the job");
      failed_ = true;
      // An error ends the job through the same flag as the user's Stop, so aborted() is true after
      // both; failed_ tells them apart.
      state_.RequestStop();
    }
    QV_DEBUG(log_, "RipFunc:: Increased wCurrentTrack to %d", static_cast<int>(i + 1));
  }
  // Not tied to the stop flag: the tracks finished before a stop still get their playlist.
  if (AddToPlayList() != kDone) failed_ = true;
  if (Result sheet = WriteCueSheet(); !sheet) {
    Message(sheet.text());
    failed_ = true;
  }
  SaveCover();
  // The album's gain needs every track, so the tags come last.
  if (Result tagged = state_.aborted() ? Result::Ok() : albumGain_.WriteTags(); !tagged) Message(tagged.text());
  state_.mode = RipMode::kIdle;
  if (!state_.aborted()) WriteRipLog();

  // The end of the job, on this thread: the dialog only closes.
  extractor_.LockTray(false);
  // failed_ also covers tasks that were only skipped after a failure, such as a missing encoder,
  // and a playlist or cue sheet that could not be written.
  const bool success = !failed_ && !state_.aborted();
  if (settings_.config.EjectWhenFinished && success) {
    QV_DEBUG(log_, "RipFunc Eject the CD");
    if (Result r = extractor_.Eject(); !r) Message(r.text());
  }
  QV_DEBUG(log_, "RipFunc::Report the end of the job");
  dialog_.RipSummary(records_, ripLogPath_);
  // Set before RipDone, so a dialog that looks at state_ during that call sees the job as ended.
  state_.finished = true;
  dialog_.RipDone(success);
  QV_DEBUG(log_, "Leaving RipFunc:: the end of the job has been reported");
  return success;
}

Result RipJob::WriteCueSheet() {
  // The sheet covers all tasks, so one failed track or a stop rules it out. A track whose existing
  // file was kept does not set failed_ and does not prevent it.
  if (!settings_.sheet || !settings_.config.WriteCueSheet || failed_ || state_.aborted() || tasks_.empty())
    return Result::Ok();
  return WriteRipCueSheet(SideFilePath(tasks_.front(), settings_.config, ".cue"), *settings_.sheet, tasks_);
}

RipJob::StepResult RipJob::RunTask(RipTask& task) {
  TaskRun run(task);
  // RunSteps adds the record as its first act, so back() below is this task's record on every
  // return path.
  StepResult result = RunSteps(run);
  if (TrackRecord& record = records_.back(); !record.ripped && record.notRipped.empty())
    record.notRipped = state_.aborted() ? "stopped" : "failed";
  return result;
}

// Takes one task from choosing its encoder to its finished record. kDone means the target is
// there, kSkip that the job goes on without it, kError that the job must end. Whatever can refuse
// the track cheaply, such as a missing encoder, a missing folder or an existing target, is checked
// before the drive is read.
RipJob::StepResult RipJob::RunSteps(TaskRun& run) {
  RipTask& task = run.task;
  records_.push_back(NewRecord(task));
  run.encoder = MakeEncoder();
  if (!run.encoder) {
    const std::string text = Format(kTextNoEncoder, std::to_string(settings_.config.EncoderType).c_str());
    Message(text);
    LogLine(task.trackNumber, Kind::kAborted, text);
    failed_ = true;
    return kSkip;
  }
  // The final extension has to be in place before the check for an existing target, which looks at
  // this path.
  task.targetPath.replace_extension(run.encoder->strExtention);
  task.targetKind = run.encoder->strExtention;
  // Null for encoders other than the built-in FLAC and Opus ones. Those measure the loudness of
  // their own blocks; for the others Extract does it through run.loudness.
  auto* measured = dynamic_cast<CPcmFileEncoder*>(run.encoder.get());
  if (measured) measured->measureLoudness = settings_.config.ReplayGain != 0;
  run.encode = settings_.config.EncoderType != kEncoderWav;
  // A RIFF-wrapped MP3 cannot take the ID3 frames of the gains.
  const bool riffMp3 = settings_.config.OutputRiffWavaFile && run.encoder->writesMpegAudio;
  if (settings_.config.ReplayGain != 0 && !measured && run.encode && !riffMp3) run.loudness.emplace(kCdRate, kCdChannels);
  // An external program needs a finished file to read, so only an in-process encoder can take
  // samples during the extraction.
  run.onTheFly = run.encoder->inProcess && run.encoder->bOnTheFlyEncoding != 0 && run.encode;
  if (run.onTheFly) QV_DEBUG(log_, "On the fly is TRUE");

  std::error_code ec;
  // The comma expression first creates the folders and then tests ec; a folder that already exists
  // is no error.
  if (task.outputFolder.empty() || (fs::create_directories(task.outputFolder, ec), ec)) {
    QV_DEBUG(log_, "RipFunc::Error creating output dir %s", task.outputFolder.c_str());
    const std::string text = kTextCannotCreateFolder + task.outputFolder.string();
    Message(text);
    LogLine(task.trackNumber, Kind::kAborted, text);
    failed_ = true;
    return kSkip;
  }

  // An existing target is kept unless the user chose to overwrite, before
  // anything is extracted.
  if (fs::exists(task.targetPath, ec) || fs::is_symlink(task.targetPath, ec)) {
    // Any setting other than 1 keeps the file. The symlink test above also catches a link whose
    // target is gone, which exists() reports as missing.
    if (settings_.config.OverwriteExisting != 1) {
      LogLine(task.trackNumber, Kind::kInfo, Format(kTextTargetKept, task.targetPath.c_str()));
      // The kept file still belongs in the playlist, with -1 for its unknown length. failed_ stays
      // as it is, so the job can still succeed.
      ripped_.push_back({task.targetPath, task.artist, task.title, -1});
      records_.back().notRipped = "kept the existing file";
      return kSkip;
    }
    run.replace = true;
    run.encoder->replaceExisting = true;
  }

  // The track is ripped again: its earlier lines go first.
  if (statusLog_) {
    if (Result r = statusLog_->RemoveTrack(task.trackNumber); !r) Message(r.text());
  }
  const bool normalise = settings_.config.bNormTrackalization != 0;
  if (normalise && run.onTheFly) {
    // The peak must be known before the first block is encoded.
    run.onTheFly = false;
    LogLine(task.trackNumber, Kind::kInfo, kTextNormaliseRipsToWavFirst);
  }

  StepResult result;
  if (run.onTheFly) {
    QV_DEBUG(log_, "RipFunc::Ripping on the fly");
    SetMode(RipMode::kExtracting);
    result = RipOnTheFly(run);
    QV_DEBUG(log_, "RipFunc::End of Ripping on the fly error is %d", static_cast<int>(result));
  } else {
    QV_DEBUG(log_, "RipFunc::Ripping to WAV ");
    SetMode(RipMode::kExtracting);
    result = RipToWav(run);
    if (result == kDone && normalise) {
      run.factor = 1.0;
      // Only a WAV target whose extraction reported no peak is scanned; otherwise the extractor's
      // peak is used as it stands.
      if (!run.encode && run.peak == 0) {
        SetMode(RipMode::kPeakSearch);
        result = GetMaxWaveValue(run);
      }
      const auto& c = settings_.config;
      // Caps a peak of 32768, the magnitude of the sample -32768, to the range the function takes.
      run.factor = NormalisationFactor(std::min(run.peak, 32767),
                                       {c.NormLowLevel, c.NormHighLevel, c.LNormFactor, c.HNormFactor});
      state_.factor = run.factor;
      // Only a WAV target is rewritten here. For an encoded track EncodeWav applies the factor,
      // and doing both would scale the samples twice.
      if (result == kDone && !run.encode && run.factor != 1.0) {
        QV_DEBUG(log_, "RipFunc::Normalizing Track %s", run.wavPath.c_str());
        SetMode(RipMode::kNormalising);
        result = NormWav(run);
      }
      QV_DEBUG(log_, "RipFunc Normalization factor is %7.5f ( of file %s) ", run.factor, run.wavPath.c_str());
      char text[96];
      std::snprintf(text, sizeof text, "Normalizing Track with Factor %10.3f (peak value=%d)", run.factor, run.peak);
      LogLine(task.trackNumber, Kind::kInfo, text);
    }
    // The flag is tested beside the result, because a stop can arrive between two steps while the
    // result is still kDone.
    if (result == kDone && run.encode && !state_.aborted()) {
      QV_DEBUG(log_, "RipFunc::Convert Track/file");
      SetMode(RipMode::kConverting);
      result = EncodeWav(run);
    }
    if (!run.encode && result == kDone && !state_.aborted()) {
      // The WAV target was written under a temporary name beside it.
      if (Result renamed = run.wav->Commit(run.replace); renamed) {
        // From here on, an error or a stop makes the end of this method remove the target again.
        run.targetCreated = true;
      } else {
        const std::string text = Format(kTextCannotCreateFile, task.targetPath.c_str()) + ": " + renamed.text();
        Message(text);
        LogLine(task.trackNumber, Kind::kAborted, text);
        result = kError;
      }
    }
    // An intermediate WAV is dropped here whether the encoding succeeded, failed or was stopped.
    if (run.wav) {
      QV_DEBUG(log_, "RipFunc Deleting file %s", run.wavPath.c_str());
      run.wav.reset();
      run.wavPath.clear();
    }
  }
  SetMode(RipMode::kIdle);

  if (result == kDone && !state_.aborted()) {
    QV_DEBUG(log_, "RipFunc::Write to play list");
    // The tags go in before the RIFF wrapping, while targetPath still names the encoder's own
    // file. A tagging failure comes back as kDone, so the audio is kept.
    if (run.encode) result = WriteId3Tag(run);
    if (result == kDone && settings_.config.OutputRiffWavaFile && run.encode && run.encoder->writesMpegAudio) {
      QV_DEBUG(log_, "RipFunc::Converting to a RIFF-WAV file");
      result = MP3ToRiffWav(run);
    }
    // Added only after the wrapping, which may change targetPath: AddToPlayList and SaveCover
    // later find a task by comparing this path. One second is 75 sectors of 2352 bytes, or 176400
    // bytes, so 42336000 bytes give 240 seconds.
    if (result == kDone) ripped_.push_back({task.targetPath, task.artist, task.title,
                                            static_cast<int>(run.deliveredBytes / (kSectorBytes * 75))});
    // The built-in encoders measure after the gain has been applied, so their result also holds
    // for a normalised track.
    if (result == kDone && measured && measured->loudness)
      albumGain_.Add(task.targetPath.string(), std::move(*measured->loudness));
    // Normalised audio is no longer what was measured: such a track gets no gain.
    if (result == kDone && run.loudness && run.factor == 1.0)
      albumGain_.Add(task.targetPath.string(), std::move(*run.loudness));
    if (result == kDone) {
      // The only place that marks a record as ripped; on every other path RunTask fills in a
      // reason instead.
      TrackRecord& record = records_.back();
      record.fileName = task.targetPath.filename().string();
      record.ripped = true;
      record.peak = run.peak;
      record.copyCrc = run.sums->crc32();
      record.accurateRipV1 = run.sums->accurateRipV1();
      record.accurateRipV2 = run.sums->accurateRipV2();
      ProveTrack(record, task);
    }
  }
  // targetCreated protects a file this task did not make: a failure before the target was written
  // leaves an older file alone.
  if ((result == kError || state_.aborted()) && run.targetCreated) {
    QV_DEBUG(log_, "RipFunc::Due to abort, delete generated output file %s", task.targetPath.c_str());
    RemoveQuietly(task.targetPath);
  }
  if (state_.aborted() && result == kDone) result = kError;
  return result;
}

// Reads the task's sectors in order and gives each chunk to the checksums, the loudness meter and
// `consume`. It sets run.sums, run.deliveredBytes and run.peak for the later steps. A drive
// failure, a failing consumer and a stop all return kError; only the stop sets run.stopped.
RipJob::StepResult RipJob::Extract(TaskRun& run, const std::function<Result(uint8_t*, std::size_t)>& consume) {
  const RipTask& task = run.task;
  run.start = std::chrono::steady_clock::now();
  int32_t bufferBytes = 0;
  if (!extractor_.Open(task.startSector, task.endSector, bufferBytes) || bufferBytes <= 0) {
    LogLine(task.trackNumber, Kind::kAborted, Format(kTextExtractionFailed, std::to_string(task.startSector).c_str()));
    return kError;
  }
  // The two flags mark the disc's first and last audio track, because AccurateRip leaves out part
  // of the first one's start and of the last one's end.
  run.sums = std::make_unique<TrackChecksums>(
      TrackChecksums::OfSectors(task.startSector, task.endSector, task.trackNumber == 1, task.lastAudioTrack));
  // Held as int16_t so that the bytes are aligned for use as samples; the extra element covers an
  // odd size: 2353 bytes get 1177 elements, or 2354 bytes.
  std::vector<int16_t> buffer(static_cast<std::size_t>(bufferBytes) / 2 + 1);
  auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());

  StepResult result = kDone;
  bool failed = false;
  const std::span<uint8_t> chunkBuffer(bytes, static_cast<std::size_t>(bufferBytes));
  while (!state_.aborted()) {
    // The stop token lets the extractor react to a stop during a read, not only between chunks.
    const cd::Chunk chunk = extractor_.RipChunk(chunkBuffer, state_.stopSource.get_token());
    const int32_t count = chunk.bytes;
    if (chunk.outcome == cd::ChunkOutcome::kDone) break;
    if (chunk.outcome == cd::ChunkOutcome::kFailed) {
      QV_DEBUG(log_, "RipOnTheFly::chunk read failed");
      // A read that fails while a stop is pending counts as stopped, so the log gets the stop line
      // below and no extraction error.
      failed = !state_.aborted();
      break;
    }
    // An uncorrected chunk is not dropped: after the log entry its bytes go on to the checksums
    // and the consumer like any other, so the track keeps its length.
    if (chunk.outcome == cd::ChunkOutcome::kUncorrected) {
      const cd::SectorRange at = chunk.errorSectors.value_or(cd::SectorRange{});
      LogLine(task.trackNumber, Kind::kJitter, RipStatusLog::JitterText(at.from, at.to));
      records_.back().errors.push_back(at);  // fails the run unless the track is proven
    }
    state_.percent = extractor_.Percent();
    state_.jitterPosition = extractor_.JitterPosition();
    state_.jitterErrors = extractor_.JitterErrors();
    state_.peak = extractor_.Peak();
    // A chunk without bytes still updates the progress above.
    if (count <= 0) continue;
    run.sums->Update({bytes, static_cast<std::size_t>(count)});
    run.deliveredBytes += count;
    // A frame is two 16-bit samples, 4 bytes: a sector of 2352 bytes holds 588 frames.
    if (run.loudness) run.loudness->Add(reinterpret_cast<const int16_t*>(bytes), static_cast<std::size_t>(count) / 4);
    if (Result r = consume(bytes, static_cast<std::size_t>(count)); !r) {
      LogLine(task.trackNumber, Kind::kAborted, r.text());
      result = kError;
      break;
    }
  }
  // Read before Close, while the extractor still has the track open. Every way out of the loop
  // passes through here.
  run.peak = extractor_.Peak();
  extractor_.Close();
  if (failed) {
    // With start sector 1000 and 235200 bytes delivered, the failure is reported at sector 1100.
    const int64_t sector = task.startSector + run.deliveredBytes / kSectorBytes;
    LogLine(task.trackNumber, Kind::kAborted, Format(kTextExtractionFailed, std::to_string(sector).c_str()));
    return kError;
  }
  // A stop takes precedence over a consumer's error, because an encoder that gives up on the stop
  // token may report one too.
  if (state_.aborted()) {
    run.stopped = true;
    return kError;
  }
  return result;
}

// Writes the closing lines of an extraction; the caller supplies the texts for its kind of target.
// It must run after the target is closed, so that "completed" is true and the time includes the
// closing.
void RipJob::FinishExtractionLog(TaskRun& run, StepResult result, const char* completedFormat,
                                 const char* abortedFormat) {
  if (run.stopped) {
    LogLine(run.task.trackNumber, Kind::kAborted, Format(abortedFormat, NowText().c_str()));
    return;
  }
  if (result != kDone) return;  // the failure has its own line
  // run.start was set again by Extract, so time spent on opening the encoder or the WAV before it
  // is not counted.
  LogLine(run.task.trackNumber, Kind::kCompleted,
          Format(completedFormat, ElapsedText(std::chrono::steady_clock::now() - run.start).c_str()));
  char sums[96];
  std::snprintf(sums, sizeof sums, "CRC32 %08X, AccurateRip v1 %08X, v2 %08X", run.sums->crc32(),
                run.sums->accurateRipV1(), run.sums->accurateRipV2());
  LogLine(run.task.trackNumber, Kind::kInfo, sums);
}

// Extracts and encodes in one pass: Extract passes bytes to the feeder, the feeder hands blocks to
// the asynchronous encoder, and that one drives the encoder. A failure before the extraction
// returns kSkip, so the next track is still tried; a later one returns kError and ends the job.
RipJob::StepResult RipJob::RipOnTheFly(TaskRun& run) {
  RipTask& task = run.task;
  CEncoder& encoder = *run.encoder;
  if (Result r = encoder.InitEncoder(TrackOf(task)); !r) {
    Message(r.text());
    LogLine(task.trackNumber, Kind::kAborted, r.text());
    failed_ = true;
    return kSkip;
  }
  // Has to be set before OpenStream starts the file. Versions above 1 include an ID3v2 tag, which
  // WriteId3Tag adds once the audio is complete.
  encoder.tagReservation = settings_.config.ID3Version > 1 ? kId3v2Reservation : 0;
  if (OpenStreamResult open = encoder.OpenStream(task.outputFolder / task.targetPath.stem(), kCdRate, kCdChannels);
      !open.ok()) {
    Message(open.status.text());
    LogLine(task.trackNumber, Kind::kAborted, open.status.text());
    failed_ = true;
    return kSkip;
  }
  LogLine(task.trackNumber, Kind::kInfo, Format(kTextExtractingMpeg, NowText().c_str(), task.targetPath.c_str()));

  StepResult result;
  {
    // The feeder's callback refers to `async`, so `async` is declared first and destroyed last.
    // Both are gone at the end of this scope, before the encoder is closed or abandoned.
    CAsyncEncoder async(encoder, state_.stopSource.get_token(), encoder.inputBlockSize, kAsyncBuffers, asyncLog_);
    BlockFeeder feeder(encoder.inputBlockSize,
                       [&async](int16_t* samples, std::size_t count) { return async.Write(samples, count); });
    result = Extract(run, [&feeder](uint8_t* bytes, std::size_t count) {
      return feeder.Add(reinterpret_cast<const int16_t*>(bytes), count / 2);
    });
    // Hands over the last, shorter block. After a failed extraction it is left out, as the stream
    // will be abandoned.
    Result handedOver = result == kDone ? feeder.Flush() : Result::Ok();
    QV_DEBUG(log_, "Wait for encoder to Finish");
    // Waited for on every path, even when the flush failed: the encoder must have no block in work
    // when CloseStream or AbandonStream is called.
    Result finished = async.WaitForFinished();
    QV_DEBUG(log_, "Encoder finished");
    if (result == kDone && (!handedOver || !finished)) {
      // A failed hand-over comes before the encoder's final result when both report an error.
      LogLine(task.trackNumber, Kind::kAborted, !handedOver ? handedOver.text() : finished.text());
      result = kError;
    }
  }
  if (result == kDone) {
    // Only a completely delivered track is closed; anything else is abandoned, so no partial file
    // is left as the target.
    if (Result r = encoder.CloseStream(); !r) {
      LogLine(task.trackNumber, Kind::kAborted, r.text());
      result = kError;
    } else {
      run.targetCreated = true;
    }
  } else {
    encoder.AbandonStream();
  }
  FinishExtractionLog(run, result, kTextMpegCompleted, kTextMpegAborted);
  // Called on every path, but its error matters only when everything before it succeeded. The
  // result then becomes kError, and RunSteps removes the file, since targetCreated is set.
  if (Result r = encoder.ExitEncoder(); !r && result == kDone) {
    LogLine(task.trackNumber, Kind::kAborted, r.text());
    result = kError;
  }
  if (run.stopped) QV_DEBUG(log_, "RipOnTheFly:: stopped");
  return result;
}

ResultOf<std::shared_ptr<const LibSndModule>> RipJob::SoundFiles() {
  // Loaded on first use and kept for the later tracks. A failed load is not remembered, so the
  // next call tries again.
  if (!soundFiles_) {
    auto module = LibSndModule::Load(settings_.programFolder);
    if (!module) return module.status();
    soundFiles_ = *module;
  }
  return soundFiles_;
}

// Extracts the track into a hidden WAV and leaves it in run.wav for the steps that follow. A file
// or module that cannot be opened returns kSkip, and the job goes on with the next track.
RipJob::StepResult RipJob::RipToWav(TaskRun& run) {
  RipTask& task = run.task;
  QV_DEBUG(log_, "Entering RipToWav (filename is %s", task.targetPath.c_str());
  // Hidden either way: a WAV to encode waits in the private temporary folder, a WAV target
  // beside its final name.
  const fs::path named = run.encode ? *workFolder_ / (task.targetPath.stem().string() + ".wav")
                                    : task.targetPath;
  ResultOf<PendingFile> pending = PendingFile::Create(named);
  auto module = SoundFiles();
  std::unique_ptr<CAudioFile> wav;
  // The possible failures are gathered in one result, so a single branch below reports them. The
  // file's own error comes before the module's.
  Result opened = !pending ? Result::Error(Format(kTextCannotCreateFile, named.c_str()) + ": " + pending.text())
                  : !module ? module.status()
                            : Result::Ok();
  if (opened) {
    wav = std::make_unique<CAudioFile>(*module, asyncLog_);
    opened = wav->OpenForWrite(pending->path(), kCdRate, 16, kCdChannels);
  }
  if (!opened) {
    Message(opened.text());
    LogLine(task.trackNumber, Kind::kAborted, opened.text());
    failed_ = true;
    return kSkip;
  }
  // The path is read before the pending file is moved into the run, which owns it from then on.
  run.wavPath = pending->path();
  run.wav.emplace(std::move(*pending));
  task.intermediateWav = run.encode ? run.wavPath : fs::path();
  // The log names the file the user gets, not the intermediate WAV.
  LogLine(task.trackNumber, Kind::kInfo, Format(kTextExtractingWav, NowText().c_str(), task.targetPath.c_str()));
  StepResult result = Extract(run, [&wav](uint8_t* bytes, std::size_t count) {
    return wav->WriteBytes(bytes, static_cast<int64_t>(count));
  });
  // Closed even after a failure, so that the file can be dropped; the close error counts only when
  // the extraction itself went well.
  if (Result r = wav->Close(); !r && result == kDone) {
    LogLine(task.trackNumber, Kind::kAborted, r.text());
    result = kError;
  }
  FinishExtractionLog(run, result, kTextWavCompleted, kTextWavAborted);
  if (result != kDone) {
    run.wav.reset();
    run.wavPath.clear();
  }
  QV_DEBUG(log_, "Leaving RipToWav");
  return result;
}

// Finds the peak of the WAV at run.wavPath by scanning it step by step; RunSteps calls it when the
// extraction gave none.
RipJob::StepResult RipJob::GetMaxWaveValue(TaskRun& run) {
  QV_DEBUG(log_, "Entering GetMaxWaveValue");
  auto module = SoundFiles();
  if (!module) return kError;
  CAudioFile wav(*module, asyncLog_);
  const fs::path base = fs::path(run.wavPath).replace_extension();
  if (!wav.OpenForNormalise(base)) return kError;
  int percent = 0;
  int peak = 0;
  // Each step returns false until the end of the file. An error leaves the method before the loop
  // condition reads the value of `done`.
  for (ResultOf<bool> done = false; !*done; std::this_thread::yield()) {
    done = wav.ScanPeakStep(percent, peak);
    if (!done) return kError;
    state_.percent = percent;
  }
  run.peak = std::min(peak, 32767);
  state_.peak = run.peak;
  // `true` is what NormWav passes after an error or a stop: the scan has produced no scaled audio
  // to keep.
  return wav.FinishNormalise(base, true, false) ? kDone : kError;
}

// Multiplies the samples of the WAV at run.wavPath by run.factor. It serves WAV targets and the
// files handed to external encoders; in-process encoders apply the factor themselves.
RipJob::StepResult RipJob::NormWav(TaskRun& run) {
  QV_DEBUG(log_, "Entering NormWav");
  auto module = SoundFiles();
  Result result = module.status();
  if (result) {
    CAudioFile wav(*module, asyncLog_);
    const fs::path base = fs::path(run.wavPath).replace_extension();
    result = wav.OpenForNormalise(base).status();
    int percent = 0;
    for (bool done = false; result && !done && !state_.aborted();) {
      ResultOf<bool> step = wav.ScaleStep(run.factor, percent);
      result = step.status();
      // The value is read only when the step succeeded; after an error the loop ends through
      // `result`.
      done = step && *step;
      state_.percent = percent;
    }
    // Called after every outcome, and told to discard the work on an error or a stop. Its own
    // error is kept only when none came before it.
    if (Result finished = wav.FinishNormalise(base, !result || state_.aborted(), true); result) result = finished;
  }
  if (!result) {
    LogLine(run.task.trackNumber, Kind::kAborted, result.text());
    return kError;
  }
  QV_DEBUG(log_, "Leaving NormWav");
  return state_.aborted() ? kError : kDone;
}

// Turns the extracted WAV into the target, through an external program or in process through a
// BlockFeeder. Every failure here returns kError and ends the job, unlike a failed start in
// RipOnTheFly, which skips the track.
RipJob::StepResult RipJob::EncodeWav(TaskRun& run) {
  QV_DEBUG(log_, "Entering EncodeWav");
  RipTask& task = run.task;
  CEncoder& encoder = *run.encoder;
  encoder.normalisationFactor = run.factor;
  if (Result r = encoder.InitEncoder(TrackOf(task)); !r) {
    Message(r.text());
    LogLine(task.trackNumber, Kind::kAborted, r.text());
    return kError;
  }
  if (!encoder.inProcess) {
    // An external program reads the finished file, so the WAV carries the
    // normalisation itself.
    if (run.factor != 1.0) {
      if (StepResult r = NormWav(run); r != kDone) return r;
    }
    if (Result r = encoder.RunExternalEncoder(run.wavPath, state_.stopSource.get_token()); !r) {
      LogLine(task.trackNumber, Kind::kAborted, r.text());
      return kError;
    }
    // The external program has written the target itself, so a stop from here on must remove it.
    run.targetCreated = true;
    return kDone;
  }
  std::unique_ptr<streams::ISndStream> wav =
      streams::CreateSndStream(run.wavPath, {settings_.programFolder, settings_.brondelIni.path()});
  if (!wav || !wav->OpenStream(run.wavPath)) {
    const std::string text = std::string(kTextCannotOpenInput) + "\r\n" + run.wavPath.string();
    Message(text);
    LogLine(task.trackNumber, Kind::kAborted, text);
    return kError;
  }
  encoder.tagReservation = settings_.config.ID3Version > 1 ? kId3v2Reservation : 0;
  if (OpenStreamResult open =
          encoder.OpenStream(task.outputFolder / task.targetPath.stem(), wav->sampleRate(), wav->channels());
      !open.ok()) {
    wav->CloseStream();  // read-only: nothing to lose
    Message(open.status.text());
    LogLine(task.trackNumber, Kind::kAborted, open.status.text());
    return kError;
  }
  BlockFeeder feeder(encoder.inputBlockSize,
                     [&encoder](int16_t* samples, std::size_t count) { return encoder.EncodeBlock(samples, count); });
  // The stream gives its buffer size in bytes and the block holds 16-bit samples. The minimum of 4
  // bytes is one stereo frame, so Read is never offered an empty buffer.
  std::vector<int16_t> block(std::max<uint32_t>(wav->bufferSize(), 4) / 2);
  Result result;
  for (uint32_t n; result && !state_.aborted() &&
                   (n = wav->Read(reinterpret_cast<uint8_t*>(block.data()), static_cast<uint32_t>(block.size() * 2))) > 0;) {
    // `n` counts bytes and the feeder counts samples: 4096 bytes are 2048 samples.
    result = feeder.Add(block.data(), n / 2);
    // Held at 99, because the flush and the closing of the target still follow.
    state_.percent = std::clamp(wav->percent(), 0, 99);
  }
  if (result && !state_.aborted()) result = feeder.Flush();
  // The stream reports a good close with 1; an earlier error is not replaced.
  if (wav->CloseStream() != 1 && result) result = Result::Error("cannot close " + run.wavPath.string());
  if (result && !state_.aborted()) {
    result = encoder.CloseStream();
    // Set only after a successful close; an abandoned stream leaves nothing for RunSteps to
    // remove.
    if (result) run.targetCreated = true;
  } else {
    encoder.AbandonStream();
  }
  if (Result r = encoder.ExitEncoder(); !r && result) result = r;
  if (!result) {
    LogLine(task.trackNumber, Kind::kAborted, result.text());
    return kError;
  }
  QV_DEBUG(log_, "Leaving EncodeWav (DLL encoder)");
  return state_.aborted() ? kError : kDone;
}

// Tags the finished file according to what its encoder supports. It returns kDone even when
// tagging fails: the audio is good, so the file stays, and failed_ makes the job end without
// success.
RipJob::StepResult RipJob::WriteId3Tag(TaskRun& run) {
  const RipTask& task = run.task;
  const CEncoder& encoder = *run.encoder;
  QV_DEBUG(log_, "Entering WriteId3Tag %s", task.targetPath.c_str());
  const auto& config = settings_.config;
  Result written;
  if (encoder.writesId3v1 || encoder.writesId3v2) {
    int version = config.ID3Version;
    // The version is a pair of bits, 1 for ID3v1 and 2 for ID3v2. An encoder that takes only ID3v1
    // turns 2 or 3 into 1.
    if (encoder.writesId3v1 && !encoder.writesId3v2 && version > 1) version = 1;
    CID3Tag tag(task.targetPath, settings_.brondelIni.path());
    tag.Init();
    tag.artist = task.artist;
    tag.title = task.title;
    tag.album = task.album;
    tag.year = task.year;
    tag.genre = task.genre;
    tag.comment = config.ID3Comment;
    tag.encodedBy = config.ID3EncodedBy;
    // The tag holds one byte here: 300 becomes 255 instead of wrapping round to 44.
    tag.trackNumber = static_cast<uint8_t>(std::clamp(task.trackNumber, 0, 255));
    tag.trackCount = static_cast<uint8_t>(std::clamp(task.trackCount, 0, 255));
    tag.writeId3v1 = (version & 1) != 0;
    tag.writeId3v2 = (version & 2) != 0;
    // Version 0 asks for no tag and leaves `written` as a success.
    if (version > 0) written = tag.SaveTag_v2();
  } else if (settings_.config.EncoderType == kEncoderWma) {
    written = WriteWmaAttributes(task);
  }
  // An MP3 without an ID3v2 tag by choice gets none for the album either.
  const bool id3v2Off = (encoder.writesId3v1 || encoder.writesId3v2) && (config.ID3Version & 2) == 0;
  if (written && !id3v2Off) written = WriteAlbumTags(task);
  if (!written) {
    // The file is complete but not tagged: the run reports it.
    LogLine(task.trackNumber, Kind::kInfo, written.text());
    Message(written.text());
    failed_ = true;
  }
  return kDone;
}

// Replaces a finished MPEG file by the same audio in a RIFF wrapper and points the task at the new
// file.
RipJob::StepResult RipJob::MP3ToRiffWav(TaskRun& run) {
  QV_DEBUG(log_, "Entering MP3ToRiffWav");
  RipTask& task = run.task;
  const std::string extension = task.targetPath.extension().string();  // ".mp3"
  // Index 3 counts the dot: ".mp3" has '3' there and ".mp2" has '2'.
  const int kind = extension.size() > 3 && extension[3] == '3' ? kRiffMp3
                   : extension.size() > 3 && extension[3] == '2' ? kRiffMpegLayer2
                                                                 : kRiffAtrac3;
  const fs::path base = fs::path(task.targetPath).replace_extension();
  const fs::path wrapped = fs::path(base).replace_extension(".wav");
  // RunSteps looked for an existing file only under the encoder's extension, so the ".wav" name is
  // checked here. When that one is kept, the unwrapped file remains as the result, and the track
  // still counts as done.
  if (fs::exists(wrapped) && !run.replace) {
    LogLine(task.trackNumber, Kind::kInfo, Format(kTextTargetKept, wrapped.c_str()));
    return kDone;
  }
  const CEncoder& encoder = *run.encoder;
  if (Result r = CAudioFile::WrapInRiff(base, encoder.nBitRate, encoder.nSampleRate, encoder.outputChannels, kind);
      !r) {
    LogLine(task.trackNumber, Kind::kAborted, r.text());
    return kError;
  }
  // The source goes only after the wrapping succeeded. With the new targetPath, the playlist, the
  // record and a later clean-up refer to the wrapped file.
  RemoveQuietly(task.targetPath);
  task.targetPath = wrapped;
  task.targetKind = "wav";
  QV_DEBUG(log_, "Leaving MP3ToRiffWav");
  return kDone;
}

Result RipJob::WriteWmaAttributes(const RipTask& task) {
  TagFieldEdits edits;
  edits.title = task.title;
  edits.artist = task.artist;
  edits.album = task.album;
  edits.track = std::to_string(task.trackNumber);
  // An unknown year, genre or comment is left out of the edits, while title, artist, album and
  // track are set even when empty.
  if (!task.year.empty()) edits.year = task.year;
  if (!task.genre.empty()) edits.genre = task.genre;
  if (!settings_.config.ID3Comment.empty()) edits.comment = settings_.config.ID3Comment;
  // The writer's notices are kept for the failure text.
  struct CollectingLog : ILogSink {
    std::string text;
    void Write(LogStream, std::string_view line) override { text += line; }
  } notices;
  const Result written = WriteTagFields(task.targetPath.string(), edits, notices);
  if (written) return Result::Ok();
  // The failure text comes from the result first, then from the collected notices, and only then
  // from the general sentence, so the user does not get an empty message.
  if (!written.text().empty()) return written;
  return Result::Error(notices.text.empty() ? "cannot tag " + task.targetPath.string() : notices.text);
}

void RipJob::SaveCover() {
  // Finds the first task in disc order whose file is in ripped_, which includes a kept existing
  // file. Only that task is asked for a cover: when it has none, later tracks are not tried.
  const auto first = std::find_if(tasks_.begin(), tasks_.end(), [this](const RipTask& task) {
    return std::any_of(ripped_.begin(), ripped_.end(), [&task](const PlayListEntry& e) { return e.file == task.targetPath; });
  });
  if (first == tasks_.end() || !first->cover || first->cover->data.empty()) return;
  // The rip's files are there; a missing cover file is worth a line, no failure.
  if (Result saved = SaveCoverFile(*first->cover, first->targetPath.parent_path()); !saved)
    LogLine(first->trackNumber, Kind::kInfo, saved.text());
}

// Writes the playlists for all files in ripped_, new and kept ones alike. A folder or file that
// cannot be written returns kError, which RipFunc counts as a failure of the job without undoing
// any track.
RipJob::StepResult RipJob::AddToPlayList() {
  QV_DEBUG(log_, "Entering AddToPlayList");
  const auto& config = settings_.config;
  if ((!config.M3UPlayList && !config.PLSPlayList) || ripped_.empty()) return kDone;
  // One playlist per expanded name, listing its tracks in disc order.
  std::map<fs::path, std::vector<PlayListEntry>> lists;
  std::vector<fs::path> order;
  for (const RipTask& task : tasks_) {
    const auto entry = std::find_if(ripped_.begin(), ripped_.end(),
                                    [&task](const PlayListEntry& e) { return e.file == task.targetPath; });
    // A task without an entry failed or was never reached; it is left out of the list.
    if (entry == ripped_.end()) continue;
    fs::path base = task.targetPath.parent_path() / "playlist";
    if (!config.PlsFileFormatString.empty()) {
      const ExpandedName name = ExpandNameTemplate(config.PlsFileFormatString, NameValuesOf(task), config.RILC);
      // The name comes from each task's own values, so a template with the artist code %1 gives
      // every artist on a compilation a separate playlist.
      base = fs::path(config.MP3OutputDir) / name.folder / name.name;
    }
    // The map sorts by path, so `order` remembers the sequence in which the playlists first came
    // up.
    if (!lists.count(base)) order.push_back(base);
    lists[base].push_back(*entry);
  }
  for (const fs::path& base : order) {
    std::error_code ec;
    if (!base.has_parent_path() || (fs::create_directories(base.parent_path(), ec), ec)) {
      QV_DEBUG(log_, "Write Id3 Tag And Play List::Error creating output dir %s", base.parent_path().c_str());
      Message(kTextCannotCreateFolder + base.parent_path().string());
      return kError;
    }
    const bool replace = config.OverwriteExisting == 1;
    // One existing file of the pair is enough to keep both, whichever formats are switched on.
    // concat appends the ending, so a dot in the name is not cut off.
    if (!replace && (fs::exists(fs::path(base).concat(".m3u")) || fs::exists(fs::path(base).concat(".pls")))) {
      QV_DEBUG(log_, "AddToPlayList: keeping the existing playlist %s", base.c_str());
      continue;
    }
    // An error ends the loop: playlists already written stay, and the remaining ones are not
    // attempted.
    if (Result r = WritePlayLists(base, lists[base], config.M3UPlayList != 0, config.PLSPlayList != 0, replace);
        !r) {
      Message(r.text());
      return kError;
    }
  }
  QV_DEBUG(log_, "Leaving AddToPlayList");
  return kDone;
}

}  // namespace quaverly::rip
