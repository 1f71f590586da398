#pragma once

#include <QString>

namespace carvelo {

// Texts that name the host system: a Windows build keeps the Windows
// wording, any other build says "desktop" (and leaves out notes that only
// apply to Windows).
inline QString hostWording(const QString& windows, const QString& desktop) {
#ifdef Q_OS_WIN
  Q_UNUSED(desktop);
  return windows;
#else
  Q_UNUSED(windows);
  return desktop;
#endif
}

}  // namespace carvelo
