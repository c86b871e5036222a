#pragma once
#include <QTranslator>
#include <memory>

namespace quaverly::ui {

// Qt's own Chinese texts (the standard buttons of message boxes, the file
// dialog), from the Qt translations folder, installed for as long as this
// object lives. A missing file leaves Qt's English texts, without a word.
class CQtChineseTranslation {
 public:
  CQtChineseTranslation();
  ~CQtChineseTranslation();
  CQtChineseTranslation(const CQtChineseTranslation&) = delete;
  CQtChineseTranslation& operator=(const CQtChineseTranslation&) = delete;

  bool loaded() const { return installed_; }

 private:
  std::unique_ptr<QTranslator> translator_;
  bool installed_ = false;
};

}  // namespace quaverly::ui
