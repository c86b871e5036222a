#pragma once
#include <QString>
#include <QWidget>

class QBoxLayout;
class QDialog;

namespace quaverly::ui {

// Every control carries its dialog control id as its object name (and as the
// "controlId" property), so that other windows and tests find it by id.
inline void SetControlId(QWidget* widget, int id) {
  widget->setObjectName(QString::number(id));
  widget->setProperty("controlId", id);
}

template <class W>
W* WithId(W* widget, int id) {
  SetControlId(widget, id);
  return widget;
}

// The "确定" (id 1) and "取消" (id 2) buttons of a dialog, at the end of `layout`.
void AddOkCancel(QDialog* dialog, QBoxLayout* layout);

template <class T>
T* FindControl(const QWidget* dialog, int id) {
  return dialog->findChild<T*>(QString::number(id));
}

}  // namespace quaverly::ui
