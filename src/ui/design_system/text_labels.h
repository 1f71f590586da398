#pragma once

#include <QLabel>
#include <QString>

class QLineEdit;

namespace carvelo {

// The heading of a block inside a card: the body font, semi-bold and a
// little larger.
QLabel* subheadingLabel(const QString& text);
// A caption above a field, the caption naming the field for screen readers;
// it wraps rather than widen its page.
QWidget* captionedField(const QString& caption, QWidget* field);
// A wrapping line of body text, named when a screen or test looks it up.
QLabel* paragraphLabel(const QString& text, const QString& objectName = QString());
// A paragraph the user can select and copy, such as an id.
QLabel* selectableParagraph(const QString& text, const QString& objectName = QString());
// Sets a field's text only when it differs, so the cursor stays put while typing.
void keepText(QLineEdit* edit, const QString& text);
// The text of a QLineEdit or a QPlainTextEdit.
QString editorText(const QWidget* editor);
// Sets it only when it differs, without signalling the change; a text box's
// cursor goes to the end, as a line's does.
void setEditorText(QWidget* editor, const QString& text);
// Puts `before` back when typing took the editor from it to `typed` past
// `limit`; true when it did.
bool refuseTypingPastLimit(QWidget* editor, const QString& before, const QString& typed, qsizetype limit);

}  // namespace carvelo
