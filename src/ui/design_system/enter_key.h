#pragma once

#include <QObject>

namespace carvelo {

// Makes Enter (Return or the keypad's Enter) click the push button or tool
// button that has the keyboard focus, as Space does, everywhere in the
// application. Enter anywhere else goes on as before: to line edits,
// tables, combo boxes and dialogs' default buttons.
class EnterKey : public QObject {
 public:
  // Installs the one filter on the application; later calls do nothing.
  static void install();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;
};

}  // namespace carvelo
