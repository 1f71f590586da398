#include "ui/design_system/form_dialogs.h"

#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/dialog_outcome.h"
#include "ui/design_system/presentation.h"
#include "ui/design_system/typography.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace carvelo {

QFuture<bool> askToDiscard(QWidget* over, const QString& title, const QString& text, const QString& discardLabel,
                           const QString& keepLabel) {
  return askToConfirm(over, title, text, discardLabel, keepLabel, true, QStringLiteral("discard-question"));
}

QFuture<bool> acceptedAnswer(QDialog* dialog) {
  const DialogOutcome<bool> answer = dialogOutcome(dialog, false);
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [settle = answer.settle](int result) { settle(result == QDialog::Accepted); });
  return answer.future;
}

QFuture<bool> askToConfirm(QWidget* over, const QString& title, const QString& text, const QString& confirmLabel,
                           const QString& cancelLabel, bool destructive, const QString& name) {
  auto* dialog = new QDialog(over);
  dialog->setObjectName(name);
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  dialog->setAttribute(Qt::WA_DeleteOnClose);

  auto* heading = new QLabel(title);
  applyTextStyle(heading, textStyle(TextRole::titleLarge));
  auto* content = new QLabel(text);
  content->setWordWrap(true);
  // A sentence or two reads on a few lines, not a narrow column.
  const int room = over ? over->window()->width() - 96 : 400;
  content->setMinimumWidth(std::clamp(room, 0, 400));

  auto* keep = new QPushButton(cancelLabel);
  keep->setObjectName(name + QStringLiteral("-keep"));
  setButtonKind(keep, ButtonKind::text);
  auto* discard = new QPushButton(confirmLabel);
  discard->setObjectName(name + QStringLiteral("-confirm"));
  setButtonKind(discard, ButtonKind::filled);
  if (destructive) applyButtonStyle(discard, carveloDestructiveButtonStyle());
  // Enter must not answer by accident.
  keep->setAutoDefault(false);
  discard->setAutoDefault(false);

  auto* actions = new QHBoxLayout;
  actions->addStretch();
  actions->addWidget(keep);
  actions->addWidget(discard);

  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  layout->addWidget(heading);
  layout->addWidget(content);
  layout->addLayout(actions);

  QObject::connect(keep, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(discard, &QPushButton::clicked, dialog, &QDialog::accept);
  QFuture<bool> answer = acceptedAnswer(dialog);
  dialog->open();
  return answer;
}

void presentFormDialog(QDialog* dialog, QWidget* context, int desktopWidth) {
  QWidget* window = context ? context->window() : nullptr;
  const bool mobile = CarveloPresentation::mobileOf(context);
  dialog->setModal(true);
  if (!mobile || !window) {
    const QMargins margins = dialog->layout() ? dialog->layout()->contentsMargins() : QMargins();
    dialog->setFixedWidth(desktopWidth + margins.left() + margins.right());
    dialog->open();
    return;
  }
  // A bottom panel: as wide as the window and resting on its lower edge.
  dialog->setWindowFlag(Qt::FramelessWindowHint);
  dialog->setFixedWidth(window->width());
  dialog->open();
  dialog->adjustSize();
  const int height = std::min(dialog->height(), window->height());
  dialog->move(window->mapToGlobal(QPoint(0, window->height() - height)));
}

QLabel* formErrorLine() {
  auto* line = new QLabel;
  line->setWordWrap(true);
  TextStyle style = textStyle(TextRole::bodyMedium);
  style.color = QColor::fromRgba(colors::error);
  applyTextStyle(line, style);
  line->hide();
  return line;
}

QProgressBar* busyBar(const QString& objectName) {
  auto* bar = new QProgressBar;
  bar->setObjectName(objectName);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(4);
  bar->setAccessibleName(QStringLiteral("Please wait"));
  return bar;
}

QProgressBar* savingBar() {
  auto* bar = new QProgressBar;
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setMaximumHeight(4);
  bar->hide();
  return bar;
}

}  // namespace carvelo
