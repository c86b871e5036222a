/*
 * Turns one source and target pair into a converter run and folds the outcome into a result code
 * and a failure text. Convert picks the run sequence from the target's extension; the sequence
 * reads the option words, builds a converter for the pair, applies the settings and calls its Run.
 * Engine errors travel as exceptions up to the sequence, which stores their text. The run record
 * is shared throughout: options, flags and pairs go in, and the failure text comes back.
 */
#include "engine/App.h"

#include <cctype>
#include <filesystem>
#include <sstream>

#include "common/LogSink.h"
#include "common/Text.h"
#include "engine/AsfConverter.h"
#include "engine/AviConverter.h"
#include "engine/Converter.h"
#include "engine/DShow.h"
#include "engine/Mp3Converter.h"
#include "engine/TVException.h"

namespace quaverly::engine {
namespace fs = std::filesystem;
namespace {

constexpr int32_t DISP_E_PARAMNOTFOUND = static_cast<int32_t>(0x80020004);
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;

bool StartsWith(const std::string& word, const char* keyword) { return word.rfind(keyword, 0) == 0; }

ConverterContext ContextOf(const ConverterApp& app) {
  return ConverterContext{app.progressDialog, app.stop, app.programDir, app.log, app.fileIndex};
}

void Print(const ConverterApp& app, const std::string& text, LogStream stream = LogStream::kStandardOutput) {
  if (app.log && !text.empty()) app.log->Write(stream, text);
}

// An engine failure that ends a pair: its text is kept for the job's log
// and, where the run goes on, also shown on the standard error.
void NoteFailure(ConverterApp& app, std::string text) { app.failure = std::move(text); }

std::string ExceptionText(const std::exception& e) {
  return std::string("Unexpected failure in the media engine: ") + e.what();
}

// Both paths made absolute; an empty one is a missing parameter.
std::pair<std::string, std::string> AbsolutePair(const std::pair<std::string, std::string>& pair) {
  // MakeAbsolutePath gives back an empty path for empty input and also when the current folder
  // cannot be read, so the check below catches both.
  std::pair<std::string, std::string> abs{MakeAbsolutePath(pair.first), MakeAbsolutePath(pair.second)};
  if (abs.first.empty() || abs.second.empty()) ThrowOnFailedHr(DISP_E_PARAMNOTFOUND, QV_HERE);
  return abs;
}

// A source that cannot be deleted leaves the run's result unchanged, because the error code is
// dropped.
void RemoveSourceIfAsked(const ConverterApp& app, const std::string& source) {
  std::error_code ec;
  if (app.removeSource) fs::remove(source, ec);
}

// Runs the pairs; an engine failure gives 1, any other 2, and ends the run.
template <typename Pair>
int ForEachPair(ConverterApp& app, Pair convert) {
  // The first failure ends the loop: pairs before it stay converted, and those after it are not
  // tried.
  try {
    for (const auto& pair : app.pairs) {
      const auto [source, target] = AbsolutePair(pair);
      // False means an option ended the run, which counts as 0, and the source is kept. After
      // true, the converter local to the callback is already destroyed, so its graph is gone
      // before the source is deleted.
      if (!convert(source, target)) return 0;
      RemoveSourceIfAsked(app, source);
    }
  } catch (const CTVException& e) {
    NoteFailure(app, DescribeException(e));
    return 1;
  } catch (const std::exception& e) {
    NoteFailure(app, ExceptionText(e));
    return 2;
  } catch (...) {
    NoteFailure(app, "Unexpected failure in the media engine");
    return 2;
  }
  return 0;
}

}  // namespace

ConverterApp::~ConverterApp() {
  // An empty std::function throws when called, and a throw leaving a destructor ends the program,
  // so the action is tested along with the flag.
  if (shutdown && shutdownAction) shutdownAction();
}

std::string MakeAbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  const fs::path p(path);
  if (p.is_absolute()) return path;
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  if (ec) return std::string();
  // The path is cleaned as text only, without following links on disk: "../b.wav" in /music/in
  // becomes /music/b.wav.
  return (current / p).lexically_normal().string();
}

// Skips `index` separators, then takes the text up to the next one or to the end. For
// "profileid=12" split at '=', index 1 starts at offset 10 and gives "12"; index 2 finds no second
// separator and gives "".
std::string FieldOf(const std::string& text, char separator, int index) {
  size_t begin = 0;
  for (int i = 0; i < index; ++i) {
    const size_t next = text.find(separator, begin);
    if (next == std::string::npos) return std::string();
    begin = next + 1;
  }
  const size_t end = text.find(separator, begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Later separators survive, unlike in FieldOf: "/a:x:y" cut at ':' with count 0 gives "x:y". Too
// few separators give "".
std::string RestAfter(const std::string& text, char separator, int count) {
  size_t begin = 0;
  for (int i = 0; i <= count; ++i) {
    const size_t next = text.find(separator, begin);
    if (next == std::string::npos) return std::string();
    begin = next + 1;
  }
  return text.substr(begin);
}

bool ParseAsfOptions(const std::vector<std::string>& options, AsfOptions& parsed) {
  for (const std::string& option : options) {
    const std::string word = AsciiLower(option);
    if (StartsWith(word, "profileid=")) {
      parsed.profileId = LeadingIntOrZero(FieldOf(word, '=', 1));
    } else if (StartsWith(word, "profilename=")) {
      parsed.profileName = FieldOf(word, '=', 1);
    } else if (word == "/a" || word == "-a") {
      parsed.audioOnly = true;
    } else if (word == "/e" || word == "-e") {
      parsed.edit = true;
    } else if (word == "/l" || word == "-l") {
      parsed.list = true;
    } else if (StartsWith(word, "/c:") || StartsWith(word, "-c:")) {
    } else if (StartsWith(word, "/v") || StartsWith(word, "-v")) {
      // "/v8" leaves "8", which RunAsf appends to "PROFILE_AV".
      parsed.codecVersion = word.substr(2);
      if (parsed.codecVersion.empty()) return true;
    } else {
      return false;
    }
  }
  return true;
}

bool ParseAviOptions(const std::vector<std::string>& options, AviOptions& parsed, std::ostream& out) {
  auto compressor = [](const std::string& word, bool audio) {
    // Cutting only the first field keeps colons inside the compressor's name. A value that starts
    // with a digit is taken as a number instead, so "/a:2" is looked up through
    // CompressorDisplayName with 2. The cast to unsigned char is needed because isdigit is
    // undefined for most negative values.
    std::string name = RestAfter(word, ':', 0);
    if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0])))
      name = CompressorDisplayName(audio, LeadingIntOrZero(name));
    return name;
  };
  for (const std::string& option : options) {
    const std::string word = AsciiLower(option);
    if (StartsWith(word, "/a:") || StartsWith(word, "-a:")) {
      parsed.audioCompressor = compressor(word, true);
    } else if (StartsWith(word, "/v:") || StartsWith(word, "-v:")) {
      parsed.videoCompressor = compressor(word, false);
    } else if (word == "/la" || word == "-la") {
      ListCompressors(true, out);
      // A listing is not an error, but false still makes RunAvi print the text and return before
      // it touches a pair.
      return false;
    } else if (word == "/lv" || word == "-lv") {
      ListCompressors(false, out);
      return false;
    } else if (StartsWith(word, "/c:") || StartsWith(word, "-c:")) {
    } else {
      out << "无效参数：" << word << "\n";
      return false;
    }
  }
  return true;
}

bool ParseMp3WavOptions(const std::vector<std::string>& options, std::ostream& out) {
  for (const std::string& option : options) {
    const std::string word = AsciiLower(option);
    if (StartsWith(word, "/c:") || StartsWith(word, "-c:")) continue;
    out << "无效参数：" << word << "\n";
    return false;
  }
  return true;
}

int RunAsf(ConverterApp& app, bool audioOnly) {
  AsfOptions options;
  if (!ParseAsfOptions(app.options, options)) return 0;
  if (options.edit || options.list) {
    // Nothing is converted either way; a failure is reported, not hidden.
    try {
      CAsfConverter converter(ContextOf(app));
      if (options.edit) ThrowOnFailedHr(converter.EditProfile(), QV_HERE);
      else ThrowOnFailedHr(converter.ListProfiles(0x00080000), QV_HERE);
    } catch (const CTVException& e) {
      NoteFailure(app, DescribeException(e));
      Print(app, app.failure + "\n", LogStream::kStandardError);
      return 1;
    } catch (const std::exception& e) {
      NoteFailure(app, ExceptionText(e));
      Print(app, app.failure + "\n", LogStream::kStandardError);
      return 2;
    }
    return 0;
  }
  audioOnly = audioOnly || options.audioOnly;
  return ForEachPair(app, [&](const std::string& source, const std::string& target) {
    CAsfConverter converter(ContextOf(app));
    converter.SetDebug(app.debug);
    // The order matters: SetSource creates the writer that SetTarget and the profile calls need,
    // and SetRange asks the graph rendered from the source for its duration.
    converter.SetSource(source);
    converter.SetTarget(target);
    converter.SetRange(app.from, app.to);
    converter.SetAudioOnly(audioOnly);
    converter.DetachClock();
    converter.SetAudioChannel(options.audioChannel);
    // A system profile number wins over a profile file, and that over a built-in profile. With no
    // options codecVersion is "9", so PROFILE_AV9 is used; a version other than 7, 8 or 9 is
    // refused as an invalid parameter.
    if (options.profileId != -1) {
      converter.UseSystemProfile(static_cast<uint32_t>(options.profileId), 0x00080000);
    } else if (!options.profileName.empty()) {
      converter.UseProfileFile(options.profileName);
    } else if (options.codecVersion == "9" || options.codecVersion == "8" || options.codecVersion == "7") {
      converter.UseResourceProfile("PROFILE_AV" + options.codecVersion);
    } else {
      ThrowOnError(ERROR_INVALID_PARAMETER, QV_HERE);
    }
    converter.Run();
    return true;
  });
}

int RunMp3Wav(ConverterApp& app, bool mp3) {
  return ForEachPair(app, [&](const std::string& source, const std::string& target) {
    CMp3Converter converter(ContextOf(app));
    // A bad option word ends the run without converting.
    std::ostringstream parseOut;
    const bool parsed = ParseMp3WavOptions(app.options, parseOut);
    Print(app, parseOut.str());
    if (!parsed) return false;
    converter.SetMode(mp3);
    converter.SetDebug(app.debug);
    converter.SetSource(source);
    converter.SetTarget(target);
    converter.SetRange(app.from, app.to);
    converter.DetachClock();
    converter.Run();
    Print(app, "\n转换成功，用了" + FormatDuration(converter.RunDuration()) + "。\n");
    return true;
  });
}

int RunAvi(ConverterApp& app) {
  AviOptions options;
  std::ostringstream parseOut;
  const bool parsed = ParseAviOptions(app.options, options, parseOut);
  Print(app, parseOut.str());
  if (!parsed) return 0;
  int result = 0;
  for (const auto& pair : app.pairs) {
    // A failed pair ends that pair only, but the run no longer counts as done.
    try {
      const auto [source, target] = AbsolutePair(pair);
      CAviConverter converter(ContextOf(app));
      converter.SetDebug(app.debug);
      converter.SetSource(source);
      converter.SetRange(app.from, app.to);
      converter.SetTarget(target);
      converter.SetAudioCompressor(options.audioCompressor);
      converter.SetVideoCompressor(options.videoCompressor);
      converter.SetChannels(options.channels);
      converter.DetachClock();
      converter.Run();
      RemoveSourceIfAsked(app, source);
    } catch (const CTVException& e) {
      NoteFailure(app, DescribeException(e));
      Print(app, app.failure + "\n", LogStream::kStandardError);
      // A later failure overwrites this code and the stored text, while a later success leaves
      // both. If the first of two pairs fails here and the second works, the run still returns 1.
      result = 1;
    } catch (const std::exception& e) {
      NoteFailure(app, ExceptionText(e));
      Print(app, app.failure + "\n", LogStream::kStandardError);
      result = 2;
    }
  }
  return result;
}

bool Convert(ConverterApp& app, const std::string& source, const std::string& target) {
  // The pair is added to those already in the record, so a record used for a second call would run
  // the earlier pair again.
  app.pairs.emplace_back(source, target);
  app.failure.clear();
  if (target.size() < 4) {
    app.failure = "The target name is too short to tell its format";
    return false;
  }
  // The length check above keeps this start position from wrapping below zero. "song.Wma" gives
  // "Wma", then "WMA" once the case is folded, which selects RunAsf with audio only.
  app.format = target.substr(target.size() - 3);
  for (char& c : app.format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Stays -1 for an unsupported format, so the comparison at the end reports failure along with
  // the text set in the last branch.
  int result = -1;
  if (app.format == "ASF" || app.format == "WMV") result = RunAsf(app, false);
  else if (app.format == "WMA") result = RunAsf(app, true);
  else if (app.format == "AVI") result = RunAvi(app);
  else if (app.format == "MP3") result = RunMp3Wav(app, true);
  else if (app.format == "WAV") result = RunMp3Wav(app, false);
  else app.failure = "The media engine cannot write ." + AsciiLower(app.format) + " files";
  return result == 0;
}

}  // namespace quaverly::engine
