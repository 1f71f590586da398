/*
 * Makes labels and captioned fields for forms, and reads and writes the text of editors. Writing
 * is skipped when the text is already there, which leaves the cursor alone; the typing limit works
 * by writing the earlier text back through the silent setter. A widget that is neither a QLineEdit
 * nor a QPlainTextEdit reads as empty.
 */
#include "ui/design_system/text_labels.h"

#include "ui/design_system/typing_limit.h"
#include "ui/design_system/wrapping_label.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace carvelo {

QLabel* subheadingLabel(const QString& text) {
  auto* label = new QLabel(text);
  QFont font = label->font();
  font.setWeight(QFont::DemiBold);
  // The theme's fonts are sized in pixels; their point size reads -1.
  if (font.pixelSize() > 0) {
    // A 14-pixel font gives 16.1, rounded to 16.
    font.setPixelSize(static_cast<int>(std::lround(font.pixelSize() * 1.15)));
  } else {
    font.setPointSizeF(font.pointSizeF() * 1.15);
  }
  label->setFont(font);
  return label;
}

QWidget* captionedField(const QString& caption, QWidget* field) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  // A long caption takes a second line on a narrow page, never more room.
  auto* label = new WrappingLabel(caption);
  label->setBuddy(field);
  field->setAccessibleName(caption);
  column->addWidget(label);
  // The layout makes the field a child of the box, so it is deleted with it.
  column->addWidget(field);
  return box;
}

QLabel* paragraphLabel(const QString& text, const QString& objectName) {
  auto* label = new WrappingLabel(text);
  if (!objectName.isEmpty()) label->setObjectName(objectName);
  return label;
}

QLabel* selectableParagraph(const QString& text, const QString& objectName) {
  QLabel* label = paragraphLabel(text, objectName);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

void keepText(QLineEdit* edit, const QString& text) {
  if (edit->text() != text) edit->setText(text);
}

QString editorText(const QWidget* editor) {
  if (auto* line = qobject_cast<const QLineEdit*>(editor)) return line->text();
  if (auto* box = qobject_cast<const QPlainTextEdit*>(editor)) return box->toPlainText();
  return {};
}

void setEditorText(QWidget* editor, const QString& text) {
  if (editorText(editor) == text) return;
  // Without this, handlers of the editor's change signal would run again for a text set by the
  // program.
  const QSignalBlocker quiet(editor);
  if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setText(text);
  if (auto* box = qobject_cast<QPlainTextEdit*>(editor)) {
    box->setPlainText(text);
    // setPlainText() leaves the cursor at the start.
    box->moveCursor(QTextCursor::End);
  }
}

bool refuseTypingPastLimit(QWidget* editor, const QString& before, const QString& typed, qsizetype limit) {
  // With a limit of 5, going from 5 to 6 characters is undone, while shortening a stored 8 to 7
  // stands.
  if (!typedPastLimit(before, typed, limit)) return false;
  setEditorText(editor, before);
  return true;
}

}  // namespace carvelo
