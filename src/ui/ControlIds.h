#pragma once
#include <QString>
#include <QWidget>

namespace quaverly::ui {

// Every control carries its dialog control id as its object name (and as the
// "controlId" property), so that other windows and tests find it by id.
inline void SetControlId(QWidget* widget, int id) {
  widget->setObjectName(QString::number(id));
  widget->setProperty("controlId", id);
}

template <class T>
T* FindControl(const QWidget* dialog, int id) {
  return dialog->findChild<T*>(QString::number(id));
}

}  // namespace quaverly::ui
