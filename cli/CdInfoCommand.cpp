/*
 * Prints a disc's album data, after looking it up remotely and changing texts if asked. One CDInfo
 * carries the album through the steps: the disc read fills it with what is known locally, a remote
 * lookup may replace that, the --set edits are laid over the result, and PrintAlbum shows what is
 * left. A remote lookup tries MusicBrainz, CDDB or one after the other, as the settings say. When
 * several releases or matches fit, the choice comes from an option or a question on the terminal;
 * without either, the candidates are listed and the command fails.
 */
#include "cli/CdInfoCommand.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <ostream>

#include "cd/CDInfo.h"
#include "cd/MusicBrainzDiscId.h"
#include "cddb/AlbumEdits.h"
#include "cddb/Cddb.h"
#include "cddb/CddbSettings.h"
#include "cddb/LocalAlbumInfo.h"
#include "cddb/XmcdEntry.h"
#include "cli/Arguments.h"
#include "cli/CdSession.h"
#include "cli/JsonText.h"
#include "common/PrivateProfile.h"
#include "common/Text.h"
#include "musicbrainz/Lookup.h"
#include "tags/Genres.h"

namespace quaverly::cli {
namespace {

// Removes every carriage return, not just one at the end, so "a\r\nb\r\n" becomes "a\nb\n".
std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Server answers and progress go to standard error as they come.
class StderrStatus : public cddb::ICddbStatus {
 public:
  // Keeps a reference, so the stream must outlive this object.
  explicit StderrStatus(std::ostream& err) : err_(err) {}
  // The lock keeps the pieces of one message together if calls come from more than one thread. A
  // line end is added only where the text has none, so that messages do not run together.
  void AddStatus(const std::string& text) override {
    std::lock_guard lock(mutex_);
    err_ << WithoutCr(text);
    if (!text.empty() && text.back() != '\n') err_ << "\n";
  }
  void SetProgress(const std::string& text) override {
    std::lock_guard lock(mutex_);
    err_ << "... " << text << "\n";
  }

 private:
  std::mutex mutex_;
  std::ostream& err_;
};

// Takes an index from 0 and shows it from 1, the form in which --match and the question expect it
// back.
std::string MatchLine(std::size_t index, const cddb::CddbMatch& m) {
  return "  " + std::to_string(index + 1) + ") " + m.category + " " + m.discId + " " + m.title + "\n";
}

// --match N, else a numbered question on a terminal, else no choice (the
// matches are kept for the error message).
class CliMatchChooser : public cddb::IMatchChooser {
 public:
  CliMatchChooser(std::optional<int> match, bool terminal, std::ostream& err)
      : match_(match), terminal_(terminal), err_(err) {}

  // Returns an index from 0, or nullopt for no choice. A --match number is final: if it is out of
  // range, no question follows, even on a terminal.
  std::optional<std::size_t> ChooseMatch(const std::vector<cddb::CddbMatch>& matches) override {
    // Stored before any decision, because LookUpAlbumRemotely reads it after a failed query to
    // tell whether there were several matches and to list them.
    offered = matches;
    if (match_) {
      // The lower bound is tested before the cast, since a negative number would turn into a huge
      // unsigned one. With three matches, --match 3 gives index 2 and --match 0 is refused.
      if (*match_ >= 1 && static_cast<std::size_t>(*match_) <= matches.size())
        return static_cast<std::size_t>(*match_ - 1);
      err_ << "quaverly-cli: --match " << *match_ << " is not one of the " << matches.size() << " matches\n";
      return std::nullopt;
    }
    if (!terminal_) return std::nullopt;
    err_ << "The server offers several matches:\n";
    for (std::size_t i = 0; i < matches.size(); ++i) err_ << MatchLine(i, matches[i]);
    // Asks again after an answer that is no number or out of range. The end of the input counts as
    // a cancel; without that test the loop would not end.
    for (;;) {
      err_ << "Choose 1-" << matches.size() << " (0 cancels): " << std::flush;
      std::string answer;
      if (!std::getline(std::cin, answer)) return std::nullopt;
      const auto n = WholeNumber(TrimBlanks(answer));
      if (n && *n == 0) return std::nullopt;
      if (n && *n >= 1 && static_cast<std::size_t>(*n) <= matches.size()) return static_cast<std::size_t>(*n - 1);
    }
  }

  std::vector<cddb::CddbMatch> offered;

 private:
  std::optional<int> match_;
  bool terminal_;
  std::ostream& err_;
};

// The JSON form always has the same keys, with empty texts or zeros for what is unknown, so a
// reader can rely on them. The plain form leaves out the lines for date, disc, release and source
// when there is nothing to show.
void PrintAlbum(const cd::CDInfo& info, bool json, std::ostream& out) {
  const auto musicBrainzId = cd::MusicBrainzDiscId(info);
  const std::string mbid = musicBrainzId ? *musicBrainzId : std::string();
  if (json) {
    out << "{\"discid\": " << JsonString(cddb::DiscIdText(info.discId))
        << ", \"musicbrainz_discid\": " << JsonString(mbid) << ", \"artist\": "
        << JsonString(info.artist) << ", \"title\": " << JsonString(info.title) << ", \"year\": "
        << JsonString(info.year) << ", \"genre\": " << JsonString(info.genre) << ", \"category\": "
        << JsonString(info.category) << ", \"date\": " << JsonString(info.date) << ", \"disc\": " << info.discNumber
        << ", \"discs\": " << info.discCount << ", \"musicbrainz_release\": " << JsonString(info.musicBrainzReleaseId)
        << ", \"cd_text\": " << (info.fromCdText ? "true" : "false")
        << ", \"tracks\": [";
    // Tracks are numbered by position from 1 here, and the second bound keeps the index within the
    // table's kMaxEntries.
    for (int i = 0; i < info.trackCount && i < cd::CDInfo::kMaxEntries; ++i)
      out << (i ? ", " : "") << "{\"track\": " << i + 1 << ", \"title\": " << JsonString(info.tracks[i].title)
          << ", \"artist\": " << JsonString(info.TrackArtist(i)) << "}";
    out << "]}\n";
    return;
  }
  out << "disc id: " << cddb::DiscIdText(info.discId) << "\n"
      << "musicbrainz disc id: " << mbid << "\n"
      << "artist: " << info.artist << "\n"
      << "title: " << info.title << "\n"
      << "year: " << info.year << "\n"
      << "genre: " << info.genre << "\n"
      << "category: " << info.category << "\n";
  // What only some sources know is shown when known.
  if (!info.date.empty()) out << "date: " << info.date << "\n";
  if (info.discNumber > 0) out << "disc: " << info.discNumber << "/" << info.discCount << "\n";
  if (!info.musicBrainzReleaseId.empty()) out << "musicbrainz release: " << info.musicBrainzReleaseId << "\n";
  if (info.fromCdText) out << "source: CD-Text\n";
  for (int i = 0; i < info.trackCount && i < cd::CDInfo::kMaxEntries; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", i + 1);
    out << "track " << number << ": " << info.tracks[i].title;
    // Shows only an artist stored with the track itself, whereas the JSON form asks TrackArtist
    // for one.
    if (!info.tracks[i].artist.empty()) out << " / " << info.tracks[i].artist;
    out << "\n";
  }
}

// Empty fields become "-", so the columns keep their places: a release with a date but no country
// gives " | 2001 | -".
std::string ReleaseLine(std::size_t index, const musicbrainz::Release& r) {
  const auto field = [](const std::string& v) { return " | " + (v.empty() ? std::string("-") : v); };
  return "  " + std::to_string(index + 1) + ") " + r.title + " / " + r.artist + field(r.date) + field(r.country) +
         field(r.label) + field(r.catalogNumber) + field(r.barcode) + field(r.format) + " | " +
         std::to_string(r.discNumber) + "/" + std::to_string(r.discCount) + field(r.id) + "\n";
}

// --release N or a release id, else a numbered question on a terminal, else
// the list and no choice.
std::optional<std::size_t> ChooseRelease(const std::vector<musicbrainz::Release>& releases,
                                         const std::optional<std::string>& wanted, CliContext& context) {
  // A given --release is checked even if there is just one release, so a wrong value fails instead
  // of being passed over.
  if (wanted) {
    const auto n = WholeNumber(*wanted);
    // The text is tried both as a position and as an id, and the first release that fits either
    // way wins. Zero and negative numbers match no position: i + 1 starts at 1, and a negative one
    // becomes huge in the cast. An empty id is skipped, so an empty --release cannot match a
    // release without one.
    for (std::size_t i = 0; i < releases.size(); ++i)
      if ((n && static_cast<std::size_t>(*n) == i + 1) || (!releases[i].id.empty() && releases[i].id == *wanted))
        return i;
    context.err << "quaverly-cli: --release " << *wanted << " is not one of the " << releases.size()
                << " releases\n";
    return std::nullopt;
  }
  // A single release is taken without a question.
  if (releases.size() == 1) return 0;
  if (!context.stdinIsTerminal) {
    context.err << "quaverly-cli: MusicBrainz knows several releases of this disc; choose one with --release N or "
                   "a release id:\n";
    for (std::size_t i = 0; i < releases.size(); ++i) context.err << ReleaseLine(i, releases[i]);
    return std::nullopt;
  }
  // The list goes to the error stream, as does the question, so standard output holds nothing but
  // the album.
  context.err << "MusicBrainz knows several releases of this disc:\n";
  for (std::size_t i = 0; i < releases.size(); ++i) context.err << ReleaseLine(i, releases[i]);
  for (;;) {
    context.err << "Choose 1-" << releases.size() << " (0 cancels): " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return std::nullopt;
    const auto n = WholeNumber(TrimBlanks(answer));
    if (n && *n == 0) return std::nullopt;
    if (n && *n >= 1 && static_cast<std::size_t>(*n) <= releases.size()) return static_cast<std::size_t>(*n - 1);
  }
}

// Kept apart from RemoteLookup because kNo is not yet a failure of the whole lookup: whether CDDB
// is tried next depends on the order setting.
enum class Found { kYes, kNo, kNoChoice };

// The MusicBrainz half of a lookup: kNo lets CDDB try, kNoChoice ends the
// lookup (the user has to pick a release first).
Found LookUpMusicBrainz(cd::CDInfo& info, const cddb::CddbSettings& settings, const GenreTable& genres,
                        musicbrainz::LookupSettings lookupSettings, const std::optional<std::string>& release,
                        CliContext& context) {
  // The settings were passed by value, so the contact is set for this lookup only.
  lookupSettings.contact = settings.emailAddress;
  context.err << "... MusicBrainz " << lookupSettings.server << "\n";
  musicbrainz::Lookup lookup(lookupSettings, settings.HttpOptions(), context.paths.dataDir, context.stop.get_token());
  const auto answer = lookup.LookUp(info);
  // Any failed answer is printed and becomes kNo, so trouble with this source does not by itself
  // keep CDDB from being asked.
  if (!answer) {
    context.err << "MusicBrainz: " << answer.text() << "\n";
    return Found::kNo;
  }
  const auto chosen = ChooseRelease(answer->releases, release, context);
  if (!chosen) return Found::kNoChoice;
  const musicbrainz::Release& r = answer->releases[*chosen];
  context.err << (r.stub ? "MusicBrainz CD stub: " : "MusicBrainz: ") << r.title << " / " << r.artist << "\n";
  // A failure here is printed, but the album still counts as found.
  if (const Result kept = musicbrainz::AdoptRelease(r, info, settings, genres, context.paths.dataDir); !kept)
    context.err << kept.text() << "\n";
  return Found::kYes;
}

}  // namespace

// The seven blanks are as wide as "Usage: ", so the line is indented like a further usage line
// when the text follows that of another verb.
void PrintCdInfoHelp(std::ostream& out, bool alone) {
  out << (alone ? "Usage: " : "       ")
      << "quaverly-cli cd info [--drive N] [--remote] [--match N] [--release N|ID]\n"
         "                     [--set NAME=TEXT]... [--json]\n"
         "'info' prints the album of the disc (artist, title, year, genre, category and\n"
         "each track's title) from the CD player file and the local CDDB store, or with\n"
         "--remote from MusicBrainz and/or the active CDDB server ([MusicBrainz] Order:\n"
         "0 MusicBrainz then CDDB, 1 CDDB only, 2 MusicBrainz only; stored locally when\n"
         "the store is on); server answers go to standard error. When the server offers\n"
         "several CDDB matches or MusicBrainz releases, --match N or --release N (or a\n"
         "release id) picks one; otherwise a terminal is asked, and without one they are\n"
         "listed and the command fails. --set artist=, title=, year=, genre= or trackN=\n"
         "(N from 1) changes a text of the album and keeps it where lookups keep theirs\n"
         "(the local store, category misc unless the disc has one; the CD player file\n"
         "with SaveToCDPlayer), for the rip and the window.\n";
}

// Options are read in full before the drive is opened. An option that needs a value but comes last
// falls through to the unknown argument message.
int RunCdInfo(const std::vector<std::string>& args, CliContext& context) {
  if (AsksForHelp(args)) {
    PrintCdInfoHelp(context.out, true);
    return kExitOk;
  }
  std::optional<int> drive, match;
  std::optional<std::string> release;
  std::vector<std::pair<std::string, std::string>> edits;  // --set name=value, in order
  bool remote = false, json = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--release" && i + 1 < args.size()) {
      release = args[++i];
    } else if (a == "--set" && i + 1 < args.size()) {
      const std::string& edit = args[++i];
      // Splits at the first '=', so "title=A=B" sets title to "A=B", and "title=" gives an empty
      // text. A missing name, as in "=A", is refused.
      const auto eq = edit.find('=');
      if (eq == std::string::npos || eq == 0) {
        context.err << "quaverly-cli: --set takes NAME=TEXT, not '" << edit << "'\n";
        return kExitUsage;
      }
      edits.emplace_back(edit.substr(0, eq), edit.substr(eq + 1));
    } else if ((a == "--drive" || a == "--match") && i + 1 < args.size()) {
      const auto n = WholeNumber(args[++i]);
      if (!n) {
        context.err << "quaverly-cli: " << a << " needs a number\n";
        return kExitUsage;
      }
      (a == "--drive" ? drive : match) = n;
    } else if (a == "--remote") {
      remote = true;
    } else if (a == "--json") {
      json = true;
    } else {
      context.err << "quaverly-cli: unknown argument " << a << "\n";
      return kExitUsage;
    }
  }
  int status = kExitOk;
  auto session = OpenCdSession(context, drive, "quaverly-cli: ", status);
  if (!session) return status;
  const cddb::CddbSettings settings = cddb::CddbSettings::Load(context.paths);
  GenreTable genres(settings.GenreFile());
  // Has to exist before the disc is read: ReadDisc is given its address to find what is known
  // about the album.
  cddb::LocalAlbumInfo known(settings, genres);
  cd::CDInfo info(context.paths.BrondelIni());
  if (const cd::DiscRead read = session->drive.ReadDisc(info, {.known = &known}); !read.ok()) {
    context.err << "quaverly-cli: " << read.Text() << "\n";
    return kExitFailed;
  }
  musicbrainz::FillKnownCredits(context.paths.dataDir, info);
  // Runs before the edits, so that a --set text wins over what the server sent. Without a choice
  // the command fails just as it does without a result.
  if (remote && LookUpAlbumRemotely(info, settings, genres, match, context, release) != RemoteLookup::kFound)
    return kExitFailed;
  // All edits are made in memory first, in the order given, so the last one for a name wins. A
  // refused edit ends the run before KeepEditedAlbum is called, and none of them is kept.
  if (!edits.empty()) {
    for (const auto& [name, value] : edits)
      if (const Result set = cddb::SetAlbumText(info, name, value, genres); !set) {
        context.err << "quaverly-cli: --set " << name << ": " << set.text() << "\n";
        return kExitFailed;
      }
    if (const Result kept = cddb::KeepEditedAlbum(info, settings, genres); !kept) {
      context.err << "quaverly-cli: " << kept.text() << "\n";
      return kExitFailed;
    }
  }
  PrintAlbum(info, json, context.out);
  return kExitOk;
}

// On kFound, info holds the album. The other results say why not: kNoChoice when several
// candidates were offered and none was settled on, kFailed when there was nothing to choose from.
RemoteLookup LookUpAlbumRemotely(cd::CDInfo& info, const cddb::CddbSettings& settings, GenreTable& genres,
                                 std::optional<long> match, CliContext& context,
                                 const std::optional<std::string>& release) {
  using musicbrainz::SourceOrder;
  const auto lookupSettings = musicbrainz::LookupSettings::Read(PrivateProfile::Load(settings.iniFile));
  // Unless the order is CDDB only, MusicBrainz goes first. Of its three results, only kNo can lead
  // on to CDDB, and only if the order is not MusicBrainz only; an open choice of release must not
  // be settled by another source.
  if (lookupSettings.order != SourceOrder::kCddbOnly) {
    const Found found = LookUpMusicBrainz(info, settings, genres, lookupSettings, release, context);
    if (found == Found::kYes) return RemoteLookup::kFound;
    if (found == Found::kNoChoice) return RemoteLookup::kNoChoice;
    if (lookupSettings.order == SourceOrder::kMusicBrainzOnly) {
      context.err << "quaverly-cli: the lookup failed\n";
      return RemoteLookup::kFailed;
    }
  }
  // The status and the chooser are handed over by pointer, so they are declared before the CDDB
  // object and outlive it.
  StderrStatus status(context.err);
  CliMatchChooser chooser(match, context.stdinIsTerminal, context.err);
  cddb::CCddb cddb(info, settings, genres, &status, &chooser);
  if (const Result r = cddb.QueryRemote(); !r) {
    const bool several = chooser.offered.size() > 1;
    // The list is printed only if nobody could choose: no --match and no terminal. In the other
    // cases the user has seen the matches or named one, and the error text is enough.
    if (several && !match && !context.stdinIsTerminal) {
      context.err << "quaverly-cli: the server offers several matches; choose one with --match N:\n";
      for (std::size_t i = 0; i < chooser.offered.size(); ++i) context.err << MatchLine(i, chooser.offered[i]);
    } else {
      context.err << "quaverly-cli: the lookup failed: " << WithoutCr(r.text()) << "\n";
    }
    return several ? RemoteLookup::kNoChoice : RemoteLookup::kFailed;
  }
  // The texts are CDDB's now: no MusicBrainz credits go with them.
  info.ClearCredits();
  // Cleared with the credits, or PrintAlbum would still name CD-Text as the source of texts that
  // came from the server.
  info.fromCdText = false;
  // Drops the release chosen earlier for this disc. If that fails, the message is printed and the
  // lookup still counts as found, since the album itself is complete.
  if (const Result forgotten = musicbrainz::ForgetChosenRelease(context.paths.dataDir, info); !forgotten)
    context.err << forgotten.text() << "\n";
  return RemoteLookup::kFound;
}

}  // namespace quaverly::cli
