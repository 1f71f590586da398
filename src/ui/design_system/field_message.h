#pragma once

#include "ui/design_system/wrapping_label.h"

#include <QPointer>

namespace carvelo {

// The sentence under a field that says what is wrong with it, in the
// theme's error colour; while it shows, the field's border turns the same
// colour and screen readers hear it with the field. An empty text hides it.
class FieldMessage : public WrappingLabel {
 public:
  explicit FieldMessage(QWidget* field, QWidget* parent = nullptr);

  void setMessage(const QString& text);
  QWidget* field() const { return field_; }

 private:
  QPointer<QWidget> field_;
};

// Marks a control as holding a value that does not hold; the theme draws it.
void setInvalid(QWidget* control, bool invalid);

}  // namespace carvelo
