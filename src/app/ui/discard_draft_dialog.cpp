/*
 * Asks whether to discard a draft and hands back a future of the answer without blocking. Both
 * buttons lead through the dialog's finished signal into one settle function, which the dialog's
 * destruction also calls. The handlers share ownership of the promise, since they run after this
 * function has returned.
 */
#include "app/ui/discard_draft_dialog.h"

#include "app/medicine_draft_guard.h"
#include "core/design_system/button_styles.h"
#include "core/design_system/typography.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace carvelo {

namespace {

// Climbs the parents from context to the first widget, so an object that is no widget can be
// passed. With no widget on the way the result is null and the dialog has no parent.
QWidget* windowOf(QObject* context) {
  for (QObject* object = context; object; object = object->parent()) {
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window();
  }
  return nullptr;
}

}  // namespace

QFuture<bool> showDiscardDraftDialog(QObject* context) {
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  QFuture<bool> answer = promise->future();

  auto* dialog = new QDialog(windowOf(context));
  dialog->setObjectName(QStringLiteral("discard-draft-dialog"));
  dialog->setWindowTitle(kDiscardDraftTitle);
  dialog->setModal(true);
  dialog->setAttribute(Qt::WA_DeleteOnClose);

  auto* title = new QLabel(kDiscardDraftTitle);
  applyTextStyle(title, textStyle(TextRole::titleLarge));
  auto* content = new QLabel(kDiscardDraftContent);
  content->setWordWrap(true);

  auto* keep = new QPushButton(kKeepEditingLabel);
  keep->setObjectName(QStringLiteral("discard-draft-keep"));
  setButtonKind(keep, ButtonKind::text);
  auto* discard = new QPushButton(kDiscardChangesLabel);
  discard->setObjectName(QStringLiteral("discard-draft-discard"));
  setButtonKind(discard, ButtonKind::filled);
  applyButtonStyle(discard, carveloDestructiveButtonStyle());
  // Enter must not discard a draft by accident.
  keep->setAutoDefault(false);
  discard->setAutoDefault(false);

  auto* actions = new QHBoxLayout;
  actions->addStretch();
  actions->addWidget(keep);
  actions->addWidget(discard);

  // The labels and buttons were made without a parent; laying them out here makes them the
  // dialog's children, which are deleted with it.
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  layout->addWidget(title);
  layout->addWidget(content);
  layout->addLayout(actions);

  QObject::connect(keep, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(discard, &QPushButton::clicked, dialog, &QDialog::accept);
  // Escape and closing the window reject: only the button discards.
  auto settle = [promise](bool discard) {
    // The first answer wins: after a discard, finished settles true, and the false from the later
    // destruction stops here.
    if (promise->future().isFinished()) return;
    promise->addResult(discard);
    promise->finish();
  };
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [settle](int result) { settle(result == QDialog::Accepted); });
  // A dialog taken down with its window keeps the draft.
  QObject::connect(dialog, &QObject::destroyed, [settle] { settle(false); });
  // Returns at once, while the answer is still open.
  dialog->open();
  return answer;
}

}  // namespace carvelo
