#include "ui/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace quaverly::ui {

CQtChineseTranslation::CQtChineseTranslation() : translator_(std::make_unique<QTranslator>()) {
  // "qt_zh_CN" is Qt's catalogue of its modules; it pulls in qtbase_zh_CN.
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (translator_->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"), folder))
    installed_ = QCoreApplication::installTranslator(translator_.get());
}

CQtChineseTranslation::~CQtChineseTranslation() {
  if (installed_) QCoreApplication::removeTranslator(translator_.get());
}

}  // namespace quaverly::ui
