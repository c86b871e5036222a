/*
 * Checks how a list of files and the choice between cut and copy pass through clipboard data.
 * Writing offers the list in two formats and the choice in three, so that different file managers
 * find one they know. Reading must turn such data back into the same byte paths, and must ignore
 * content that names no local file.
 */
#include <gtest/gtest.h>

#include <QMimeData>

#include "ui/FileClipboard.h"

namespace quaverly::ui {
namespace {

TEST(FileClipboard, OffersEveryFormatAndReadsItBack) {
  // Paths are bytes, not text: \xff is not valid UTF-8 and must still come back unchanged. A
  // literal percent sign is escaped as well, so 100%\xff becomes 100%25%FF.
  const std::vector<std::string> paths = {"/music/My Song.wav", "/music/歌.mp3", "/music/100%\xff.ogg"};
  for (bool cut : {false, true}) {
    const std::unique_ptr<QMimeData> data = MakeFileListData(paths, cut);
    EXPECT_EQ(data->data(kUriListMime),
              "file:///music/My%20Song.wav\r\nfile:///music/%E6%AD%8C.mp3\r\nfile:///music/100%25%FF.ogg\r\n");
    EXPECT_EQ(data->data(kGnomeFilesMime),
              QByteArray(cut ? "cut" : "copy") +
                  "\nfile:///music/My%20Song.wav\nfile:///music/%E6%AD%8C.mp3\nfile:///music/100%25%FF.ogg");
    EXPECT_EQ(data->data(kKdeCutMime), cut ? "1" : "0");
    // The length is given because the value contains zero bytes, at which a plain C string would
    // end.
    EXPECT_EQ(data->data(kDropEffectMime), QByteArray(cut ? "\x02\0\0\0" : "\x01\0\0\0", 4));
    const ClipboardFiles files = ReadFileListData(data.get());
    EXPECT_EQ(files.paths, paths);
    EXPECT_EQ(files.move, cut);
  }
}

TEST(FileClipboard, ReadsWhatFileManagersWrite) {
  // The variants all name one path. They cover a missing final newline, a comment line, the host
  // localhost and a single slash after the scheme. Drop effect 2 means move; 5 does not have that
  // bit set and reads as copy.
  const struct {
    const char* mime;
    QByteArray content;
    const char* extraMime;
    QByteArray extra;
    bool move;
  } cases[] = {
      {kGnomeFilesMime, "cut\nfile:///a/b%20c.wav\n", nullptr, {}, true},
      {kGnomeFilesMime, "copy\nfile:///a/b%20c.wav", nullptr, {}, false},
      {kUriListMime, "# from KDE\r\nfile:///a/b%20c.wav\r\n", kKdeCutMime, "1", true},
      {kUriListMime, "file://localhost/a/b%20c.wav", nullptr, {}, false},
      {kUriListMime, "file:///a/b%20c.wav", kDropEffectMime, QByteArray("\x02\0\0\0", 4), true},
      {kUriListMime, "file:/a/b%20c.wav", kDropEffectMime, QByteArray("\x05\0\0\0", 4), false},
  };
  for (const auto& c : cases) {
    QMimeData data;
    data.setData(c.mime, c.content);
    if (c.extraMime) data.setData(c.extraMime, c.extra);
    const ClipboardFiles files = ReadFileListData(&data);
    EXPECT_EQ(files.paths, std::vector<std::string>{"/a/b c.wav"}) << c.content.constData();
    EXPECT_EQ(files.move, c.move) << c.content.constData();
  }
}

TEST(FileClipboard, IgnoresWhatIsNoLocalFile) {
  // In turn: a foreign scheme, another host, a relative path, an encoded zero byte, no scheme, a
  // network share and an empty path.
  for (const char* uri : {"http://host/a.wav", "file://otherhost/a.wav", "file:a.wav", "file:///a%00.wav", "/a.wav",
                          "smb://server/a.wav", "file://"}) {
    std::string path;
    EXPECT_FALSE(PathFromFileUri(uri, path)) << uri;
  }
  QMimeData text;
  text.setText("/a.wav");
  EXPECT_TRUE(ReadFileListData(&text).paths.empty());
  EXPECT_TRUE(ReadFileListData(nullptr).paths.empty());
}

}  // namespace
}  // namespace quaverly::ui
