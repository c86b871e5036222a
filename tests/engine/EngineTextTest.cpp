/*
 * Checks the engine's text handling: exception helpers and location text, duration and status-line
 * formatting, field splitting, path resolution and the command-line option parsers. Most tests
 * walk a table of inputs with their expected results, and the table-driven parser tests start each
 * row from a fresh options object, so no row leans on an earlier one. Messages the parsers print
 * go to a string stream and are compared in full, so unexpected output fails a test too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "engine/App.h"
#include "engine/Converter.h"
#include "engine/TVException.h"

namespace quaverly::engine {
namespace {

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. "完" takes
// three bytes, but only its first is counted, so it adds 1.
size_t CodePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(TVExceptionTest, HelpersThrowOnlyOnFailure) {
  EXPECT_NO_THROW(ThrowOnFailedHr(0, "w"));
  // Only a negative HRESULT means failure, so 1 has to pass just like 0.
  EXPECT_NO_THROW(ThrowOnFailedHr(1, "w"));
  EXPECT_NO_THROW(ThrowOnError(0, "w"));
  EXPECT_NO_THROW(ThrowOnKind(0, "w"));
  // Captureless lambdas convert to plain function pointers, so each throwing call can wait in the
  // table until the loop runs it inside the try.
  struct Case {
    void (*call)();
    uint32_t kind, code;
  };
  const Case cases[] = {
      {[] { ThrowOnFailedHr(static_cast<int32_t>(0x80004005), "here"); }, 0x80000001, 0x80004005},
      {[] { ThrowOnError(87, "here"); }, 0x80000002, 87},
      {[] { ThrowOnKind(0x8000000A, "here"); }, 0x8000000A, 0},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no throw for kind " << std::hex << c.kind;
    } catch (const CTVException& e) {
      EXPECT_EQ(e.kind, c.kind);
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.where, "here");
    }
  }
}

TEST(TVExceptionTest, LocationTextEndsWithAnEmptyFunctionName) {
  EXPECT_EQ(LocationText("src/engine/Converter.cpp", 42), "src/engine/Converter.cpp,line 42,func ");
  const std::string here = QV_HERE;
  EXPECT_NE(here.find("EngineTextTest.cpp,line "), std::string::npos);
  // The six characters compared are exactly ",func ", so nothing may follow the space.
  EXPECT_EQ(here.substr(here.size() - 6), ",func ");
}

TEST(FormatDurationTest, UsesTheLargestUnitThatIsNotZero) {
  // 90061500 ms is one day, one hour, one minute, one second and 500 ms; the 500 ms vanish because
  // milliseconds show only when the whole duration is under a second.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "0秒"},
      {999, "999毫秒"},
      {1000, "01秒"},
      {61000, "01分01秒"},
      {3600000, "01小时00分00秒"},
      {90061500, "1天01小时01分01秒"},
      {UINT32_MAX, "49天17小时02分47秒"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(FormatDuration(ms), text) << ms;
}

TEST(StatusLineTest, IsAlways79Characters) {
  const std::string cases[] = {"", "用了0秒，无进度信息。", std::string(79, 'x'), std::string(200, 'y'),
                               [] {
                                 std::string s;
                                 for (int i = 0; i < 100; ++i) s += "完";
                                 return s;
                               }()};
  for (const std::string& text : cases) {
    const std::string line = StatusLine(text);
    EXPECT_EQ(CodePoints(line), kStatusWidth) << text;
    // The 30 counts bytes, not characters: it covers ten whole "完", a prefix that padding or
    // cutting to the width must leave alone.
    EXPECT_EQ(line.substr(0, std::min(text.size(), size_t{30})), text.substr(0, 30));
  }
}

TEST(TextHelperTest, FieldsAndRests) {
  struct Case {
    std::string text;
    int n;
    std::string field, rest;
  };
  const Case cases[] = {
      {"profileid=12", 1, "12", ""},          {"profileid=12", 0, "profileid", "12"},
      {"a=b=c", 1, "b", "c"},                 {"/a:@device:cm:x", 0, "/a", "@device:cm:x"},
      {"plain", 0, "plain", ""},              {"plain", 3, "", ""},
  };
  for (const Case& c : cases) {
    // A text without '=' is split at ':', so "plain" runs with a separator it does not contain:
    // field 0 is the whole text and field 3 is empty.
    const char sep = c.text.find('=') != std::string::npos ? '=' : ':';
    EXPECT_EQ(FieldOf(c.text, sep, c.n), c.field) << c.text << " " << c.n;
    EXPECT_EQ(RestAfter(c.text, sep, c.n), c.rest) << c.text << " " << c.n;
  }
}

TEST(TextHelperTest, AbsolutePaths) {
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(MakeAbsolutePath("/x/y.wav"), "/x/y.wav");
  // An empty path stays empty instead of turning into the working directory.
  EXPECT_EQ(MakeAbsolutePath(""), "");
  EXPECT_EQ(MakeAbsolutePath("a/./b/../c.wav"), (std::filesystem::path(cwd) / "a/c.wav").string());
}

TEST(OptionsTest, AsfGrammar) {
  struct Case {
    std::vector<std::string> words;
    bool ok;
    int profileId;
    std::string profileName, version;
    bool audioOnly, edit, list;
  };
  // A bare /v clears the default version "9" and still succeeds, with the word after it ignored. A
  // bogus word fails the parse, but what /a set before it stays set.
  const Case cases[] = {
      {{}, true, -1, "", "9", false, false, false},
      {{"ProfileID=3"}, true, 3, "", "9", false, false, false},
      {{"profilename=/P/My.PRX"}, true, -1, "/p/my.prx", "9", false, false, false},
      {{"/A", "-e", "/l", "/c:anything"}, true, -1, "", "9", true, true, true},
      {{"-v8"}, true, -1, "", "8", false, false, false},
      {{"/v", "not read"}, true, -1, "", "", false, false, false},
      {{"/a", "bogus"}, false, -1, "", "9", true, false, false},
  };
  for (const Case& c : cases) {
    AsfOptions o;
    EXPECT_EQ(ParseAsfOptions(c.words, o), c.ok);
    EXPECT_EQ(o.profileId, c.profileId);
    EXPECT_EQ(o.profileName, c.profileName);
    EXPECT_EQ(o.codecVersion, c.version);
    EXPECT_EQ(o.audioOnly, c.audioOnly);
    EXPECT_EQ(o.edit, c.edit);
    EXPECT_EQ(o.list, c.list);
    EXPECT_EQ(o.audioChannel, 1);
  }
}

TEST(OptionsTest, AviAndMp3WavGrammar) {
  struct Case {
    std::vector<std::string> words;
    bool ok;
    std::string audio, video, printed;
  };
  const std::string mp3 = "@device:cm:{33d9a761-90c8-11d0-bd43-00a0c911ce86}\\85mpeg layer-3";
  // Index 0 yields the id in the list's own mixed-case spelling, while an id given in full comes
  // back as typed. Video index 7 leaves the compressor empty without failing, and the listing
  // switches return false even though they are valid.
  const Case cases[] = {
      {{}, true, "", "", ""},
      {{"/a:0", "-c:x"}, true, "@device:cm:{33D9A761-90C8-11D0-BD43-00A0C911CE86}\\85MPEG Layer-3", "", ""},
      {{"-a:" + mp3, "/v:7"}, true, mp3, "", ""},
      {{"/LA"}, false, "", "", "[ 0] MPEG Layer-3\n"},
      {{"-lv"}, false, "", "", ""},
      {{"/X"}, false, "", "", "无效参数：/x\n"},
  };
  for (const Case& c : cases) {
    AviOptions o;
    std::ostringstream out;
    EXPECT_EQ(ParseAviOptions(c.words, o, out), c.ok);
    EXPECT_EQ(o.audioCompressor, c.audio);
    EXPECT_EQ(o.videoCompressor, c.video);
    EXPECT_EQ(out.str(), c.printed);
  }
  std::ostringstream out;
  EXPECT_TRUE(ParseMp3WavOptions({"/c:1", "-C:x"}, out));
  EXPECT_FALSE(ParseMp3WavOptions({"/c:1", "/Q"}, out));
  // Both calls share the stream, so this also shows that the accepted words printed nothing.
  EXPECT_EQ(out.str(), "无效参数：/q\n");
}

}  // namespace
}  // namespace quaverly::engine
