#pragma once

#include <QWidget>

namespace carvelo {

// The one plain screen start-up shows when anything fails: no detail, no
// retry, the toolkit's own look.
class StartupFailureScreen : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kMessage =
      QStringLiteral("CARVELO could not start. Restart the app. If this continues, contact support.");

  explicit StartupFailureScreen(QWidget* parent = nullptr);
};

}  // namespace carvelo
