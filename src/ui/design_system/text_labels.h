#pragma once

#include <QLabel>
#include <QString>

class QLineEdit;

namespace carvelo {

// The heading of a block inside a card: the body font, semi-bold and a
// little larger.
QLabel* subheadingLabel(const QString& text);
// A caption above a field, the caption naming the field for screen readers.
QWidget* captionedField(const QString& caption, QWidget* field);
// A wrapping line of body text, named when a screen or test looks it up.
QLabel* paragraphLabel(const QString& text, const QString& objectName = QString());
// Sets a field's text only when it differs, so the cursor stays put while typing.
void keepText(QLineEdit* edit, const QString& text);

}  // namespace carvelo
