#pragma once

namespace carvelo {

// Makes Enter (Return or the keypad's Enter) click the push button or tool
// button that has the keyboard focus, as Space does, everywhere in the
// application. Enter anywhere else goes on as before: to line edits,
// tables, combo boxes and dialogs' default buttons.
struct EnterKey {
  // Installs the one filter on the application; later calls do nothing.
  static void install();
};

}  // namespace carvelo
