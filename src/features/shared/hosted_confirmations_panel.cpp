#include "features/shared/hosted_confirmations_panel.h"

#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/snack_bar.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

HostedConfirmationsPanel::HostedConfirmationsPanel(AppScope& scope, HostedConfirmations& repository,
                                                   std::optional<ConfirmationSync> sync, QWidget* parent)
    : QWidget(parent), controller_(new HostedConfirmationsController(scope, repository, std::move(sync), this)) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  controller_->setShowMessage([this](const QString& text) { SnackBar::show(this, text); });
  connect(controller_, &HostedConfirmationsController::changed, this, &HostedConfirmationsPanel::rebuild);
  controller_->reload();
  rebuild();
}

void HostedConfirmationsPanel::rebuild() {
  if (content_) content_->deleteLater();
  content_ = nullptr;
  const HostedConfirmationsController& panel = *controller_;
  if (panel.readFailed()) {
    content_ = paragraphLabel(HostedConfirmationsController::kReadFailedText, QStringLiteral("hosted-confirmations-failed"));
  } else if (panel.entries() && !panel.entries()->isEmpty()) {
    if (!expanded_) expanded_ = panel.startsExpanded();
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("hosted-confirmations"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QPushButton(QStringLiteral("Drafts and confirmations"));
    header->setObjectName(QStringLiteral("hosted-confirmations-header"));
    setButtonKind(header, ButtonKind::text);
    setButtonIcon(header, *expanded_ ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    connect(header, &QPushButton::clicked, this, [this] {
      expanded_ = !isExpanded();
      rebuild();
    });
    column->addWidget(header, 0, Qt::AlignLeft);
    if (!panel.subtitle().isEmpty()) {
      auto* subtitle = paragraphLabel(panel.subtitle(), QStringLiteral("hosted-confirmations-subtitle"));
      applyTextStyle(subtitle, {.size = 12, .color = QColor::fromRgba(colors::muted)});
      column->addWidget(subtitle);
    }
    if (*expanded_) {
      column->addWidget(paragraphLabel(QStringLiteral(
          "Stock, cash, balances and invoices change only when the server confirms a transaction. Waiting items are "
          "sent automatically when the internet is available.")));
      if (panel.hasSession()) {
        auto* check = new QPushButton(QStringLiteral("Check confirmations"));
        check->setObjectName(QStringLiteral("hosted-confirmations-check"));
        setButtonKind(check, ButtonKind::text);
        check->setEnabled(panel.canCheck());
        connect(check, &QPushButton::clicked, controller_, &HostedConfirmationsController::checkNow);
        column->addWidget(check, 0, Qt::AlignLeft);
      }
      for (const HostedConfirmation& entry : *panel.entries()) {
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->addWidget(new QLabel(entry.title));
        auto* explanation = paragraphLabel(confirmationExplanation(entry.state, entry.reason));
        applyTextStyle(explanation, {.size = 12, .color = QColor::fromRgba(colors::muted)});
        texts->addWidget(explanation);
        row->addLayout(texts, 1);
        QPushButton* action = nullptr;
        if (entry.state == ConfirmationState::draft) {
          action = new QPushButton(QStringLiteral("Submit"));
          setButtonKind(action, ButtonKind::filled);
          connect(action, &QPushButton::clicked, this, [this, id = entry.id] { controller_->submit(id); });
        } else if (entry.state == ConfirmationState::rejected && entry.title.startsWith(QStringLiteral("Sale "))) {
          action = new QPushButton(QStringLiteral("Start a new draft"));
          action->setObjectName(QStringLiteral("redraft-") + entry.id);
          setButtonKind(action, ButtonKind::text);
          connect(action, &QPushButton::clicked, this, [this, id = entry.id] { controller_->redraft(id); });
        }
        if (action) {
          action->setEnabled(!panel.isRunning());
          row->addWidget(action, 0, Qt::AlignVCenter);
        }
        column->addLayout(row);
      }
    }
    content_ = new VelCard(section, QMargins(16, 12, 16, 12));
  }
  if (content_) layout_->addWidget(content_);
  setVisible(content_ != nullptr);
}

}  // namespace carvelo
