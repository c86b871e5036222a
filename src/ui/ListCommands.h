#pragma once
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QWidget;
class QTreeView;

namespace quaverly::ui {

class CMainDialog;

// What the list commands ask of the desktop; tests replace these.
struct FileServices {
  std::function<bool(const std::string& path)> open;         // default: the desktop's application
  std::function<bool(const std::string& path)> moveToTrash;  // default: the freedesktop trash
};

// The media list's context menu, keys and double-click, and the commands
// behind them: checking, play, tag commands, clipboard, delete, refresh.
class CListCommands : public QObject {
  Q_OBJECT
 public:
  enum Command {
    kCheck = 1001,
    kUncheck = 1104,
    kCheckAll = 1002,
    kCheckNone = 1003,
    kPlay = 1004,
    kEditTags = 32793,
    kBatchEditTags = 32799,
    kRenameByTitle = 32795,
    kRenameByArtist = 32796,
    kRenameByAlbum = 32797,
    kCut = 32789,
    kCopy = 32788,
    kDelete = 32791,
    kPaste = 32790,
    kRefresh = 32792,
    kOpenFolder = 32800,
  };

  CListCommands(CMainDialog& dialog, QTreeView* list, FileServices services);
  ~CListCommands() override;

  void Run(int command);
  // The context menu; each action carries its command id as object name.
  std::unique_ptr<QMenu> BuildMenu();
  // Selected rows in list order.
  std::vector<int> SelectedRows() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<std::string> SelectedPaths() const;
  void CheckSelected(bool checked);
  void Play();
  void PutOnClipboard(bool cut);
  void Delete();
  void DeletePermanently(const std::vector<std::string>& paths);
  void Paste();
  // F5 reads every file again; after delete and paste only changed ones.
  void Reload(bool rereadAll);

  CMainDialog& dialog_;
  QTreeView* list_;
  FileServices services_;
};

// The desktop's own services; failures to open are shown over `owner`.
FileServices SystemFileServices(QWidget* owner);

}  // namespace quaverly::ui
