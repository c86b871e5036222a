/*
 * Encodes half-second tones with the external lame and ffmpeg programs, then asks two readers for
 * the format of the same file and compares their answers. Each case flows from a generated WAV
 * through the encoder to an output named after the case, so the files can share one temporary
 * folder. Both readers must open a file before GetSourceFormat can succeed, and the second test
 * pins the error the editor gives when that order is not kept.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/Process.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"
#include "wmformat/MetadataEditor.h"
#include "wmformat/SyncReader.h"

namespace quaverly {
namespace {

// The editor's format, read from the headers alone, is the one the sync
// reader gives after opening a decoder, for the MPEG versions and channel
// layouts of MP3 and for both WMA codecs.
TEST(EditorSourceFormat, MatchesTheSyncReader) {
  struct Case {
    const char* name;
    int rate, channels;
    bool lame;  // else ffmpeg
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"stereo44.mp3", 44100, 2, true, {"-b", "128"}},
      {"mono22.mp3", 22050, 1, true, {"-m", "m", "-b", "32"}},
      {"mono8.mp3", 8000, 1, true, {"-m", "m", "-b", "16"}},
      {"joint48.mp3", 48000, 2, true, {"-V", "4"}},
      {"stereo44.wma", 44100, 2, false, {"-c:a", "wmav2", "-b:a", "128k"}},
      {"mono32.wma", 32000, 1, false, {"-c:a", "wmav2", "-b:a", "48k"}},
      {"mono22v1.wma", 22050, 1, false, {"-c:a", "wmav1", "-b:a", "32k"}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = dir / (std::string(c.name) + ".wav"), out = dir / c.name;
    // The last argument counts frames, not items: rate / 2 is half a second, for example 22050
    // frames at 44100 Hz.
    test::WriteWav(wav, c.rate, c.channels, test::MakeTone(c.rate, c.channels, c.rate / 2));
    std::vector<std::string> argv =
        c.lame ? std::vector<std::string>{"lame", "--quiet"} : std::vector<std::string>{"ffmpeg", "-v", "error", "-i", wav};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    // lame takes its input after the options, while the ffmpeg command line already names it
    // behind -i. In both, the output path comes last.
    if (c.lame) argv.push_back(wav);
    argv.push_back(out);
    ASSERT_EQ(test::RunProgram(argv).exitCode, 0);

    auto reader = wm::WMCreateSyncReader();
    wm::WaveFormatEx decoded{};
    ASSERT_EQ(reader->Open(out), wm::S_OK);
    ASSERT_EQ(reader->GetSourceFormat(decoded), wm::S_OK);
    wm::WmMetadataEditor editor;
    wm::WaveFormatEx fromHeaders{};
    ASSERT_EQ(editor.Open(out), wm::S_OK);
    ASSERT_EQ(editor.GetSourceFormat(fromHeaders), wm::S_OK);

    EXPECT_EQ(fromHeaders.channels, c.channels);
    EXPECT_EQ(fromHeaders.samplesPerSec, static_cast<uint32_t>(c.rate));
    // Compares the structs byte for byte, so fields not checked above must agree too. Both start
    // from {} so that a field neither reader sets still compares equal.
    EXPECT_EQ(std::memcmp(&fromHeaders, &decoded, sizeof decoded), 0);
  }
}

TEST(EditorSourceFormat, NeedsAnOpenFile) {
  wm::WmMetadataEditor editor;
  wm::WaveFormatEx format{};
  EXPECT_EQ(editor.GetSourceFormat(format), wm::NS_E_INVALID_REQUEST);
}

}  // namespace
}  // namespace quaverly
