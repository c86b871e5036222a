/*
 * Loads the drive parameters and the ripper's general options from INI-style profiles. Values are
 * layered: each read overwrites only what its section supplies, so the order of the reads decides
 * which value wins. Drive keys come from one macro list shared with ForEachDriveKey, while
 * RipConfig::Load walks its own table of member pointers and fills empty folders last, once the
 * file has had its say.
 */
#include "cd/RipSettings.h"

#include <algorithm>

#include "cd/AspiCD.h"
#include "cd/CdLayer.h"
#include "common/AppPaths.h"
#include "common/PrivateProfile.h"

namespace quaverly::cd {
namespace {

// An absent or empty key keeps the current value.
void ReadInt(const PrivateProfile& p, const std::string& section, const char* key, int32_t& value) {
  // The text is checked first so that a line such as `nSpeed=` counts as unset instead of being
  // converted to a number.
  const auto text = p.Get(section, key);
  if (text && !text->empty()) value = p.GetInt(section, key, value);
}

// Makes the folder ready for appending a file name: "/home/u/Music" becomes "/home/u/Music/", and
// one already ending in a slash is unchanged.
std::string WithSlash(const std::filesystem::path& folder) {
  std::string s = folder.string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

}  // namespace

std::string DriveSectionName(const std::string& driveName) {
  // Each blank is replaced singly, so "CD  ROM" with two blanks becomes "CD__ROM".
  std::string s = driveName;
  std::replace(s.begin(), s.end(), ' ', '_');
  return s;
}

void ReadDriveSection(const PrivateProfile& profile, const std::string& section, DriveParams& drive) {
// The member's own name is the key in the file, so renaming a DriveParams field in the list also
// renames its key, and values saved under the old name are no longer found.
#define QV_READ_KEY(field) ReadInt(profile, section, #field, drive.field);
  QV_DRIVE_KEYS(QV_READ_KEY)
#undef QV_READ_KEY
}

DriveParams ReadDriveSettings(const PrivateProfile& profile, const std::string& driveName) {
  DriveParams drive;
  drive.name = driveName;
  // The common section must be read before the drive's own. With nSpeed 8 in the defaults and 4 in
  // the drive's section the result is 4; without the drive's key it stays 8.
  ReadDriveSection(profile, kDefaultsSection, drive);
  ReadDriveSection(profile, DriveSectionName(driveName), drive);
  return drive;
}

int ReloadCdSettings(const std::filesystem::path& iniFile) {
  // The new path has to be set before the load below, which would otherwise run with the layer's
  // earlier file. Without a layer instance the load is still called and its result returned.
  if (CAspiCD* layer = CR_Instance()) layer->SetIniFile(iniFile);
  return CR_LoadSettings();
}

std::filesystem::path RipProgramFolder(const std::filesystem::path& executableDir) {
  std::filesystem::path dir = executableDir;
  // A trailing slash leaves an empty last component: "/opt/q/RELEASE/" is first cut to
  // "/opt/q/RELEASE", and only then can the name be compared, giving "/opt/q".
  if (!dir.has_filename()) dir = dir.parent_path();
  const std::string last = dir.filename().string();
  return (last == "DEBUG" || last == "RELEASE") ? dir.parent_path() : dir;
}

// Nothing is reset first: on an object loaded before, a key absent from the file keeps its earlier
// value, not the built-in default.
void RipConfig::Load(const std::filesystem::path& iniFile, const AppPaths& paths) {
  const PrivateProfile p = PrivateProfile::Load(iniFile);
  // Keys in the order the settings file documents them.
  struct Key {
    // Each entry sets exactly one of the two member pointers; text entries pass nullptr for
    // `number`, which is how the loop below tells them apart.
    const char* name;
    int32_t RipConfig::*number = nullptr;
    std::string RipConfig::*text = nullptr;
  };
  static const Key keys[] = {
      {"bNormTrackalization", &RipConfig::bNormTrackalization}, {"OutputRiffWavaFile", &RipConfig::OutputRiffWavaFile},
      {"WinEncoder", &RipConfig::WinEncoder},
      {"ReplayGain", &RipConfig::ReplayGain},
      {"FNBufferSize", &RipConfig::FNBufferSize},
      {"MP3OutputDir", nullptr, &RipConfig::MP3OutputDir},
      {"CnvOutputDir", nullptr, &RipConfig::CnvOutputDir},
      {"MP3InputDir", nullptr, &RipConfig::MP3InputDir},
      {"PlayDir", nullptr, &RipConfig::PlayDir},
      {"WAVInputDir", nullptr, &RipConfig::WAVInputDir},
      {"DeleteWAVAfterConversion", &RipConfig::DeleteWAVAfterConversion},
      {"M3UPlayList", &RipConfig::M3UPlayList},
      {"PLSPlayList", &RipConfig::PLSPlayList},
      {"SplitTrackName", &RipConfig::SplitTrackName},
      {"SplitTrackChar", &RipConfig::SplitTrackChar},
      {"EjectWhenFinished", &RipConfig::EjectWhenFinished},
      {"SelectAllCDTracks", &RipConfig::SelectAllCDTracks},
      {"ThreadPriority", &RipConfig::ThreadPriority},
      {"TempDir", nullptr, &RipConfig::TempDir},
      {"PCopyEncType", &RipConfig::PCopyEncType},
      {"NormLowLevel", &RipConfig::NormLowLevel},
      {"NormHighLevel", &RipConfig::NormHighLevel},
      {"LNormFactor", &RipConfig::LNormFactor},
      {"HNormFactor", &RipConfig::HNormFactor},
      {"EncoderType", &RipConfig::EncoderType},
      {"ExtEncPath", nullptr, &RipConfig::ExtEncPath},
      {"ExtEncOpts", nullptr, &RipConfig::ExtEncOpts},
      {"ID3Version", &RipConfig::ID3Version},
      {"ID3EncodedBy", nullptr, &RipConfig::ID3EncodedBy},
      {"ID3Comment", nullptr, &RipConfig::ID3Comment},
      {"RILC", nullptr, &RipConfig::RILC},
      {"OverwriteExisting", &RipConfig::OverwriteExisting},
      {"FileOpenRecursive", &RipConfig::FileOpenRecursive},
      {"DumpToc", &RipConfig::DumpToc},
      {"FileFormatString", nullptr, &RipConfig::FileFormatString},
      {"PlsFileFormatString", nullptr, &RipConfig::PlsFileFormatString},
      {"LogFileFormatString", nullptr, &RipConfig::LogFileFormatString},
      {"WriteCueSheet", &RipConfig::WriteCueSheet},
      {"TestAndCopy", &RipConfig::TestAndCopy},
      {"TestAndCopyRetries", &RipConfig::TestAndCopyRetries},
  };
  // Numbers and texts treat an empty value differently: an empty number keeps the current value,
  // while an empty text replaces the default with an empty string.
  for (const Key& k : keys) {
    if (k.number)
      ReadInt(p, "General", k.name, this->*k.number);
    else if (const auto text = p.Get("General", k.name))
      this->*k.text = *text;
  }

  // Only an absent key leads to the second file; a key present but empty stays empty. The path
  // comparison avoids loading the same file twice.
  if (!p.Get("General", "PlsFileFormatString")) {
    const std::filesystem::path shipped = paths.programDir / "Brondel.ini";
    if (shipped != iniFile)
      if (const auto text = PrivateProfile::Load(shipped).Get("General", "PlsFileFormatString"))
        PlsFileFormatString = *text;
  }

  programFolder = RipProgramFolder(paths.programDir);
  // Output and input folders default to the user's music folder, not the
  // program folder, which is not writable once installed.
  for (std::string* dir : {&CnvOutputDir, &MP3OutputDir, &MP3InputDir, &WAVInputDir, &PlayDir})
    if (dir->empty()) *dir = WithSlash(paths.musicDir);
  // As with the folders above, a value from the file is kept as written, without a slash being
  // added; only the substituted default passes through WithSlash.
  if (TempDir.empty()) TempDir = WithSlash(paths.tempDir);
}

}  // namespace quaverly::cd
