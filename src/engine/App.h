#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace quaverly {
class IConversionDialog;
class ILogSink;
}

namespace quaverly::engine {

// The engine's run record: the pairs to convert, the option words and the
// run flags, and who to report to. One per Convert call.
struct ConverterApp {
  ConverterApp() = default;
  ~ConverterApp();
  ConverterApp(const ConverterApp&) = delete;
  ConverterApp& operator=(const ConverterApp&) = delete;

  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::string> options;
  std::string format = "ASF";
  int64_t from = -1;  // 1/10000 of the duration; -1 from the beginning
  int64_t to = -1;    // -1 to the end
  bool shutdown = false;
  bool debug = false;
  bool removeSource = false;
  IConversionDialog* progressDialog = nullptr;  // not owned
  int fileIndex = 0;                            // the file's place in the job, for the dialog
  std::stop_token stop;                         // the job's Stop
  std::filesystem::path programDir;             // built-in profiles live below it
  ILogSink* log = nullptr;                      // the run's texts (status lines, ...); dropped when null
  std::string failure;                          // why the last run failed, for the job's log
  std::function<void()> shutdownAction;         // runs on destruction when shutdown is set
};

// Converts `source` to `target`, the output chosen by the target's
// extension (wma, asf, wmv, avi, mp3, wav). True when the run succeeded;
// otherwise `app.failure` says why.
bool Convert(ConverterApp& app, const std::string& source, const std::string& target);

// Run sequences: 0 done (or ended by an option), 1 an engine failure, 2 another failure.
int RunAsf(ConverterApp& app, bool audioOnly);
int RunMp3Wav(ConverterApp& app, bool mp3);
int RunAvi(ConverterApp& app);

struct AsfOptions {
  int profileId = -1;
  std::string profileName;
  bool audioOnly = false;
  bool edit = false;
  bool list = false;
  std::string codecVersion = "9";
  int audioChannel = 1;
};
struct AviOptions {
  std::string audioCompressor;
  std::string videoCompressor;
  std::vector<int> channels;
};
bool ParseAsfOptions(const std::vector<std::string>& options, AsfOptions& parsed);
bool ParseAviOptions(const std::vector<std::string>& options, AviOptions& parsed, std::ostream& out);
bool ParseMp3WavOptions(const std::vector<std::string>& options, std::ostream& out);

// A relative path joined to the current folder and made canonical; an
// absolute (or empty) path unchanged.
std::string MakeAbsolutePath(const std::string& path);
// The index-th field (from 0) of `text` split at `separator`; "" when there is none.
std::string FieldOf(const std::string& text, char separator, int index);
// What is left after cutting count + 1 fields off the front.
std::string RestAfter(const std::string& text, char separator, int count);

}  // namespace quaverly::engine
