/*
 * Creates one editor per branding input and keeps it in step with the controller in both
 * directions. Typing goes through edited(), which checks the limit before it stores the text,
 * while showInputs() writes the controller's texts back into the editors. The editors hold no
 * state of their own that an export reads.
 */
#include "features/invoices/invoice_branding_fields.h"

#include "ui/design_system/text_labels.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace carvelo {

namespace {

// The phone uses the bare input name; the desktop adds the marks for required and optional.
QString labelOf(BrandingInput input, bool mobile) {
  if (mobile) return brandingInputName(input);
  switch (input) {
    case BrandingInput::clinicName:
      return QStringLiteral("Clinic name *");
    case BrandingInput::clinicAddress:
      return QStringLiteral("Clinic address");
    case BrandingInput::pan:
      return QStringLiteral("PAN (optional)");
    case BrandingInput::insurance:
      return QStringLiteral("Insurance supporting information (optional)");
  }
  return {};
}

}  // namespace

InvoiceBrandingFields::InvoiceBrandingFields(InvoicesController& controller, bool mobile, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (BrandingInput input : kBrandingInputs) {
    QWidget* field = nullptr;
    if (input == BrandingInput::insurance && !mobile) {
      auto* box = new QPlainTextEdit;
      box->setTabChangesFocus(true);
      // Three text lines plus 16 pixels for the frame and margins: a line spacing of 15 gives 61.
      box->setFixedHeight(box->fontMetrics().lineSpacing() * 3 + 16);
      // QPlainTextEdit has no textEdited signal, and textChanged can also fire for text set by
      // code. setInput() ignores a text equal to the held one, so such an echo changes nothing.
      connect(box, &QPlainTextEdit::textChanged, this, [this, box, input] { edited(input, box->toPlainText()); });
      field = box;
    } else {
      auto* line = new QLineEdit;
      connect(line, &QLineEdit::textEdited, this, [this, input](const QString& text) { edited(input, text); });
      field = line;
    }
    field->setObjectName(QStringLiteral("invoice-branding-") + brandingInputKey(input));
    if (input != kBrandingInputs.front()) column->addSpacing(12);
    column->addWidget(captionedField(labelOf(input, mobile), field));
    // The enum value is the array index, the same rule field() uses to find the editor again.
    fields_.at(static_cast<int>(input)) = field;
  }
  showInputs();
}

void InvoiceBrandingFields::showInputs() {
  for (BrandingInput input : kBrandingInputs) setEditorText(field(input), controller_.input(input));
}

void InvoiceBrandingFields::edited(BrandingInput input, const QString& text) {
  // Compares the new text with the one the controller still holds, so this must come before
  // setInput(). A refused edit never reaches the controller.
  if (refuseTypingPastLimit(field(input), controller_.input(input), text, brandingInputLimit(input))) return;
  controller_.setInput(input, text);
}

}  // namespace carvelo
