/*
 * Builds the path of the application library, loads it and looks up its entry point, giving back
 * either the function or a sentence to show.
 */
#include "linux/app_library.h"

#include <QLibrary>

namespace carvelo::host {

QString AppLibraryPath(const QString& programFolder) { return programFolder + QStringLiteral("/data/libapp.so"); }

AppLibraryLoad LoadAppLibrary(QLibrary& library, const QString& path) {
  library.setFileName(path);
  if (!library.load()) {
    return {nullptr, QStringLiteral("CARVELO cannot start: the application library \"%1\" could "
                                    "not be loaded.")
                         .arg(path)};
  }
  // The symbol comes back untyped, so the cast is right only while the library exports a function
  // of exactly this signature.
  auto run = reinterpret_cast<CarveloAppRunFunction>(library.resolve(CARVELO_APP_RUN_SYMBOL));
  if (run == nullptr) {
    return {nullptr, QStringLiteral("CARVELO cannot start: the application library \"%1\" has no "
                                    "entry point.")
                         .arg(path)};
  }
  return {run, {}};
}

}  // namespace carvelo::host
