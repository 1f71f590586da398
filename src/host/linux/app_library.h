#pragma once

#include "portable/host_messenger.h"

#include <QString>

class QLibrary;

namespace carvelo::host {

// "data/libapp.so" beside the program.
QString AppLibraryPath(const QString& programFolder);

struct AppLibraryLoad {
  CarveloAppRunFunction run = nullptr;
  QString error;  // the sentence shown when `run` is null
};

// Loads the application library and resolves its entry point. The library
// stays loaded for the life of the process: its widgets live in our window.
AppLibraryLoad LoadAppLibrary(QLibrary& library, const QString& path);

}  // namespace carvelo::host
