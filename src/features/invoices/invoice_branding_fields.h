#pragma once

#include "features/invoices/invoices_controller.h"

#include <QWidget>

#include <array>

namespace carvelo {

// The four branding inputs of one export, editing the controller's inputs.
// Typing stops at an input's limit, but a longer stored text is shown
// whole (the export refuses it). On the desktop the insurance text takes
// up to three lines; on a phone every input is one line.
class InvoiceBrandingFields : public QWidget {
  Q_OBJECT

 public:
  InvoiceBrandingFields(InvoicesController& controller, bool mobile, QWidget* parent = nullptr);

  // A QLineEdit, or the desktop's QPlainTextEdit for the insurance text.
  QWidget* field(BrandingInput input) const { return fields_.at(static_cast<int>(input)); }
  // Puts the controller's inputs into the fields.
  void showInputs();

 private:
  void edited(BrandingInput input, const QString& text);

  InvoicesController& controller_;
  std::array<QWidget*, 4> fields_{};
};

}  // namespace carvelo
