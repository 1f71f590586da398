/*
 * Builds a collapsible section over the controller: a failure line, a header with a subtitle, and
 * a body with an optional check button and a paged table. User clicks go to the controller, and
 * its `changed` signal leads back to refresh(), which derives visibility, texts and enabled states
 * from the controller's current values. The table asks for the action widgets row by row, and the
 * buttons made for it are kept in a list of guarded pointers so that refresh() can switch them
 * together. Before a list has been read, or when it is empty, the whole panel is hidden.
 */
#include "features/shared/hosted_confirmations_panel.h"

#include "app/app_scope.h"
#include "features/shared/hosted_confirmations_model.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/form_dialogs.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/snack_bar.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

HostedConfirmationsPanel* HostedConfirmationsPanel::ofScope(AppScope& scope, QWidget* parent) {
  HostedConfirmations* hosted = scope.hostedConfirmations();
  // Without a hosted repository there is nothing to list, so callers must be ready for a null
  // panel.
  if (!hosted) return nullptr;
  return new HostedConfirmationsPanel(scope, *hosted, workspaceConfirmationSync(scope), parent);
}

HostedConfirmationsPanel::HostedConfirmationsPanel(AppScope& scope, HostedConfirmations& repository,
                                                   std::optional<ConfirmationSync> sync, QWidget* parent)
    : QWidget(parent), controller_(new HostedConfirmationsController(scope, repository, std::move(sync), this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  failed_ =
      paragraphLabel(HostedConfirmationsController::kReadFailedText, QStringLiteral("hosted-confirmations-failed"));
  layout->addWidget(failed_);

  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("hosted-confirmations"));
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  header_ = new QPushButton(QStringLiteral("Drafts and confirmations"));
  header_->setObjectName(QStringLiteral("hosted-confirmations-header"));
  setButtonKind(header_, ButtonKind::text);
  connect(header_, &QPushButton::clicked, this, [this] { setExpanded(!isExpanded()); });
  column->addWidget(header_, 0, Qt::AlignLeft);
  subtitle_ = paragraphLabel(QString(), QStringLiteral("hosted-confirmations-subtitle"));
  applyTextStyle(subtitle_, {.size = 12, .color = QColor::fromRgba(colors::muted)});
  column->addWidget(subtitle_);

  body_ = new QWidget;
  auto* inside = new QVBoxLayout(body_);
  inside->setContentsMargins(0, 0, 0, 0);
  inside->setSpacing(8);
  inside->addWidget(paragraphLabel(QStringLiteral(
      "Stock, cash, balances and invoices change only when the server confirms a transaction. Waiting items are "
      "sent automatically when the internet is available.")));
  // Whether there is a session is settled once, here; without one check_ stays null for the life
  // of the panel, and its users have to test it.
  if (controller_->hasSession()) {
    check_ = new QPushButton(QStringLiteral("Check confirmations"));
    check_->setObjectName(QStringLiteral("hosted-confirmations-check"));
    setButtonKind(check_, ButtonKind::text);
    connect(check_, &QPushButton::clicked, controller_, &HostedConfirmationsController::checkNow);
    inside->addWidget(check_, 0, Qt::AlignLeft);
  }
  table_ = new PagedTable({QStringLiteral("Transaction"), QStringLiteral("Action")}, &controller_->model(),
                          [this](int row, int column) -> QWidget* {
                            // Widgets are built for the action column alone; the transaction
                            // column gets none.
                            return column == HostedConfirmationsModel::action ? actionFor(row) : nullptr;
                          });
  table_->setObjectName(QStringLiteral("hosted-confirmations-list"));
  inside->addWidget(table_);
  column->addWidget(body_);
  card_ = new VelCard(section, QMargins(16, 12, 16, 12));
  layout->addWidget(card_);

  controller_->setShowMessage([this](const QString& text) { SnackBar::show(this, text); });
  controller_->setConfirmDiscard([this] {
    return askToDiscard(this, HostedConfirmationsController::kDiscardTitle, HostedConfirmationsController::kDiscardText,
                        HostedConfirmationsController::kDiscardLabel, HostedConfirmationsController::kKeepLabel);
  });
  // Connected before the first read starts, so that its outcome cannot pass unnoticed.
  connect(controller_, &HostedConfirmationsController::changed, this, &HostedConfirmationsPanel::refresh);
  controller_->reload();
  // Hides the panel right away when the read is still under way, instead of showing an empty card
  // until it answers.
  refresh();
}

QPushButton* HostedConfirmationsPanel::actionButton(const QString& text, const QString& name, ButtonKind kind,
                                                    std::function<void()> act) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  setButtonKind(button, kind);
  connect(button, &QPushButton::clicked, this, std::move(act));
  // A page can be built while an action runs; its buttons then start disabled, and refresh()
  // enables them when the action ends.
  button->setEnabled(!controller_->isRunning());
  // Pointers to deleted buttons have turned null; removing them here keeps the list from growing
  // as pages are replaced.
  actions_.removeAll(nullptr);
  actions_.append(button);
  return button;
}

QWidget* HostedConfirmationsPanel::actionFor(int row) {
  const HostedConfirmation& entry = controller_->model().entry(row);
  const ConfirmationAction action = confirmationActionOf(entry);
  // The click handlers need their own copy, because `entry` refers into the model's list, which a
  // later read replaces while the button may still exist.
  const QString id = entry.id;
  if (action == ConfirmationAction::redraft) {
    return actionButton(confirmationActionText(action), QStringLiteral("redraft-") + id, ButtonKind::text,
                        [this, id] { controller_->redraft(id); });
  }
  // Confirmed and pending entries end here without a widget, as do rejected ones that are not
  // sales.
  if (action != ConfirmationAction::submit) return nullptr;
  // A draft is submitted, opened in the sale form to change it, or thrown away.
  auto* actions = new QWidget;
  auto* line = new QHBoxLayout(actions);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(4);
  line->addWidget(actionButton(confirmationActionText(action), QStringLiteral("submit-") + id, ButtonKind::filled,
                               [this, id] { controller_->submit(id); }));
  if (controller_->canEdit()) {
    line->addWidget(actionButton(QStringLiteral("Edit"), QStringLiteral("edit-") + id, ButtonKind::text,
                                 [this, id] { controller_->edit(id); }));
  }
  line->addWidget(actionButton(QStringLiteral("Discard"), QStringLiteral("discard-") + id, ButtonKind::text,
                               [this, id] { controller_->discard(id); }));
  return actions;
}

QList<QPushButton*> HostedConfirmationsPanel::actionButtons() const {
  QList<QPushButton*> shown;
  for (const QPointer<QPushButton>& button : actions_) {
    // A button from an earlier page can still exist outside the table, so being alive is not
    // enough; it also has to sit inside the current table widget.
    if (button && table_->table() && table_->table()->isAncestorOf(button)) shown.append(button);
  }
  return shown;
}

void HostedConfirmationsPanel::setExpanded(bool expanded) {
  expanded_ = expanded;
  refresh();
}

void HostedConfirmationsPanel::refresh() {
  const HostedConfirmationsController& panel = *controller_;
  // A failed read hides the list even though the controller still holds the earlier entries, so
  // the failure line and the card are not shown together.
  const bool listed = !panel.readFailed() && panel.entries() && !panel.entries()->isEmpty();
  failed_->setVisible(panel.readFailed());
  card_->setVisible(listed);
  setVisible(panel.readFailed() || listed);
  // Leaving here also puts off the choice of the initial expansion until there is a list to base
  // it on.
  if (!listed) return;
  // Decided once, unless setExpanded() has already done so. If the first shown list has one
  // rejected entry the section opens, and it stays open when a later read has none.
  if (!expanded_) expanded_ = panel.startsExpanded();
  setButtonIcon(header_, *expanded_ ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
  const QString subtitle = panel.subtitle();
  subtitle_->setText(subtitle);
  subtitle_->setVisible(!subtitle.isEmpty());
  body_->setVisible(*expanded_);
  // A new read shows its first page with the section, not an event later.
  table_->buildPendingPage();
  if (check_) check_->setEnabled(panel.canCheck());
  // Comes after the page is built, which may add buttons to this list; adding them during the loop
  // could invalidate its iterators.
  for (const QPointer<QPushButton>& button : actions_) {
    if (button) button->setEnabled(!panel.isRunning());
  }
}

}  // namespace carvelo
