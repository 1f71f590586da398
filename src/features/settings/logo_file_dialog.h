#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace carvelo {

// Opens one clinic logo file; tests pick without a dialog.
class LogoFileDialog {
 public:
  static inline const QString kTypeLabel = QStringLiteral("Clinic logo (PNG or JPEG)");

  virtual ~LogoFileDialog() = default;
  // The picked file's path, or nothing when the user cancels.
  virtual std::optional<QString> openLogoFile(QWidget* parent) = 0;
};

// The system's open-file dialog, offering PNG and JPEG files only.
class NativeLogoFileDialog final : public LogoFileDialog {
 public:
  std::optional<QString> openLogoFile(QWidget* parent) override;
};

}  // namespace carvelo
