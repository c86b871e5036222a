/*
 * Runs the folder loader with several reader threads on folders of empty files, and checks the
 * order of the rows, switching folders and destruction during a load. A fake reader passed to the
 * loader fills in the values, sleeps on some files and counts its calls. Received logs the
 * loader's signals, and the tests run the event loop until the log holds the one they wait for.
 * The counters are atomic because the reader threads share them with the test.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <unordered_map>

#include "common/Utf8.h"
#include "support/TempDir.h"
#include "ui/FolderLoader.h"

namespace quaverly::ui {
namespace {
namespace fs = std::filesystem;

constexpr int kWorkers = 4;

// `count` empty media files "000.wav", "001.mp3", ... (kinds in turn) and
// a text file, which is never listed.
std::vector<std::string> MakeFolder(const fs::path& folder, int count) {
  static const char* const kKinds[] = {"wav", "mp3", "ogg", "wma"};
  fs::create_directories(folder);
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d.%s", i, kKinds[i % 4]);
    test::WriteTextFile(folder / name, "");
    paths.push_back((folder / name).string());
  }
  test::WriteTextFile(folder / "notes.txt", "");
  return paths;
}

// Every signal of a loader, in the order the GUI thread received them.
struct Received {
  // The folder is filled in for the two fill signals, the rows for kRows; otherwise they stay
  // empty.
  struct Signal {
    enum Kind { kFillStarted, kRows, kFillCompleted, kLoadFinished } kind;
    QString folder;
    QList<MediaRow> rows;
  };
  std::vector<Signal> log;

  // The lambdas are connected without a context object, so they run in the thread that emits. The
  // log has no lock and relies on the loader emitting in the thread that reads it.
  explicit Received(CFolderLoader& loader) {
    QObject::connect(&loader, &CFolderLoader::fillStarted,
                     [this](const QString& f) { log.push_back({Signal::kFillStarted, f, {}}); });
    QObject::connect(&loader, &CFolderLoader::rowsRead,
                     [this](const QList<MediaRow>& r) { log.push_back({Signal::kRows, {}, r}); });
    QObject::connect(&loader, &CFolderLoader::fillCompleted,
                     [this](const QString& f) { log.push_back({Signal::kFillCompleted, f, {}}); });
    QObject::connect(&loader, &CFolderLoader::loadFinished,
                     [this] { log.push_back({Signal::kLoadFinished, {}, {}}); });
  }
  bool Finished() const { return !log.empty() && log.back().kind == Signal::kLoadFinished; }
  bool Has(Signal::Kind kind) const {
    return std::any_of(log.begin(), log.end(), [kind](const Signal& s) { return s.kind == kind; });
  }
  // The paths of every row received, in order.
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const Signal& s : log)
      for (const MediaRow& row : s.rows) paths.push_back(row.filePath);
    return paths;
  }
};

// A reader that names each file after itself, takes a while over some
// files (so the readers finish out of order) and counts what it reads.
struct CountingReader {
  // Not atomic, so it may only be changed before a load starts.
  std::chrono::milliseconds slowFile{3};
  std::atomic<int> reads{0};
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};

  MediaReader Reader() {
    // The reader keeps a pointer to this object, which therefore has to outlive the loader's
    // threads. The tests declare it before the loader for that reason.
    return [this](const std::string& path, MediaFileInfo& info) {
      ++reads;
      const int now = ++running;
      int most = mostAtOnce;
      // Raises the maximum without a lock. A failed exchange puts the current value into most:
      // with now = 3, finding 2 there means another try, while finding 4 ends the loop because a
      // higher count is already recorded.
      while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
      }
      // The hash picks roughly a third of the files, and a given path is slow or fast on every
      // read within a run.
      if (std::hash<std::string>{}(path) % 3 == 0) std::this_thread::sleep_for(slowFile);
      CopyToField(info.title, sizeof info.title, fs::path(path).filename().string());
      CopyToField(info.duration, sizeof info.duration, "00:00:01");
      --running;
    };
  }
};

TEST(FolderLoader, SeveralReadersDeliverEveryRowInPathOrderInShortChunks) {
  test::TempDir root;
  const std::vector<std::string> paths = MakeFolder(root.path() / "big", 300);
  CountingReader counting;
  CFolderLoader loader(counting.Reader(), kWorkers);
  Received received(loader);

  loader.Start((root.path() / "big").string(), false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.Finished(); }, 60000));

  EXPECT_EQ(received.Paths(), paths);
  EXPECT_GT(counting.mostAtOnce, 1) << "the files were read one at a time";
  EXPECT_EQ(counting.reads, 300);
  // One signal of each kind is the least a complete load can give. It also keeps the index size()
  // - 2 below within range.
  ASSERT_GE(received.log.size(), 4u);
  EXPECT_EQ(received.log.front().kind, Received::Signal::kFillStarted);
  EXPECT_EQ(received.log[received.log.size() - 2].kind, Received::Signal::kFillCompleted);
  // Collects the finished rows by path, to be handed to the second load as already known.
  auto known = std::make_shared<std::unordered_map<std::string, MediaRow>>();
  for (const Received::Signal& s : received.log) {
    EXPECT_LE(s.rows.size(), CFolderLoader::kMaxChunkRows);
    for (const MediaRow& row : s.rows) {
      EXPECT_EQ(row.texts[0].toStdString(), fs::path(row.filePath).filename().string());
      EXPECT_EQ(row.texts[5], row.texts[0]) << "each row carries its own file's values";
      EXPECT_EQ(row.texts[3], "00:00:01");
      known->emplace(row.filePath, row);
    }
  }

  // Again with those rows known: nothing is read, and the rows, all ready
  // at once, still come in order and in short chunks.
  Received again(loader);
  loader.Start((root.path() / "big").string(), false, known);
  ASSERT_TRUE(QTest::qWaitFor([&] { return again.Finished(); }, 60000));
  EXPECT_EQ(again.Paths(), paths);
  EXPECT_EQ(counting.reads, 300);
  for (const Received::Signal& s : again.log) EXPECT_LE(s.rows.size(), CFolderLoader::kMaxChunkRows);
}

TEST(FolderLoader, LeavingTheFolderStopsTheReadersAndNoLateRowsArrive) {
  test::TempDir root;
  const std::vector<std::string> big = MakeFolder(root.path() / "big", 400);
  const std::vector<std::string> small = MakeFolder(root.path() / "small", 3);
  CountingReader counting;
  // Keeps the load running long enough to be interrupted: if a third of 400 files sleep 20 ms,
  // four readers need about 0.67 s.
  counting.slowFile = std::chrono::milliseconds(20);
  CFolderLoader loader(counting.Reader(), kWorkers);
  Received received(loader);

  loader.Start((root.path() / "big").string(), false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.Has(Received::Signal::kRows); }, 60000));
  // Each reader may finish the file it holds, and nothing after it.
  const int readsBefore = counting.reads;
  ASSERT_TRUE(loader.Redirect((root.path() / "small").string()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.Finished(); }, 60000));
  // Four more reads are allowed for files the readers had already taken, and three for the small
  // folder. Readers that went on through the big folder would exceed this.
  EXPECT_LE(counting.reads, readsBefore + kWorkers + 3);

  // The big folder's rows that came are its first ones; after the small
  // folder's fill started, only its own rows arrived.
  std::vector<std::string> bigRows, smallRows;
  // Turns true at the small folder's fillStarted and splits the log there: rows before it count
  // for the big folder, rows after it for the small one.
  bool second = false;
  for (const Received::Signal& s : received.log) {
    if (!second) {
      EXPECT_NE(s.kind, Received::Signal::kFillCompleted) << "the big folder never completes";
    }
    if (s.kind == Received::Signal::kFillStarted && s.folder.toStdString() == (root.path() / "small").string())
      second = true;
    for (const MediaRow& row : s.rows) (second ? smallRows : bigRows).push_back(row.filePath);
  }
  EXPECT_TRUE(second);
  EXPECT_EQ(smallRows, small);
  // Shows that the load was cut short, and must hold before std::equal, which reads as many
  // elements from big as bigRows has.
  ASSERT_LT(bigRows.size(), big.size());
  EXPECT_TRUE(std::equal(bigRows.begin(), bigRows.end(), big.begin()));
}

TEST(FolderLoader, DestroyedDuringALoadJoinsItsReadersAtOnce) {
  test::TempDir root;
  MakeFolder(root.path() / "big", 400);
  CountingReader counting;
  counting.slowFile = std::chrono::milliseconds(20);
  // Held by pointer so that the test can destroy it in the middle of a load, while the reader and
  // the log are still alive.
  auto loader = std::make_unique<CFolderLoader>(counting.Reader(), kWorkers);
  Received received(*loader);
  loader->Start((root.path() / "big").string(), false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.Has(Received::Signal::kRows); }, 60000));

  const int readsBefore = counting.reads;
  loader.reset();
  // Checked without waiting: the destructor itself has to join the threads before it returns.
  EXPECT_EQ(counting.running, 0) << "a reader outlived the loader";
  EXPECT_LE(counting.reads, readsBefore + kWorkers);
  const std::size_t signalsSeen = received.log.size();
  // A signal still queued for this thread would be delivered while the event loop runs here, and
  // would lengthen the log.
  QTest::qWait(50);
  EXPECT_EQ(received.log.size(), signalsSeen);
}

}  // namespace
}  // namespace quaverly::ui
