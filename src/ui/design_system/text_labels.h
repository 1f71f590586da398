#pragma once

#include <QLabel>
#include <QString>

namespace carvelo {

// The heading of a block inside a card: the body font, semi-bold and a
// little larger.
QLabel* subheadingLabel(const QString& text);
// A caption above a field, the caption naming the field for screen readers.
QWidget* captionedField(const QString& caption, QWidget* field);
// A wrapping line of body text, named when a screen or test looks it up.
QLabel* paragraphLabel(const QString& text, const QString& objectName = QString());

}  // namespace carvelo
