#pragma once

#include "features/shared/hosted_confirmations_controller.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace carvelo {

class PagedTable;
enum class ButtonKind;

// The "Drafts and confirmations" section of a hosted workspace's trade
// screens; it takes no space while nothing is saved. Its rows are a paged
// table over the controller's model, so a long journal costs one page.
class HostedConfirmationsPanel : public QWidget {
  Q_OBJECT

 public:
  HostedConfirmationsPanel(AppScope& scope, HostedConfirmations& repository, std::optional<ConfirmationSync> sync,
                           QWidget* parent = nullptr);

  // The panel of the scope's hosted workspace, checking through the scope's
  // signed-in session when there is one; null outside hosted production.
  static HostedConfirmationsPanel* ofScope(AppScope& scope, QWidget* parent = nullptr);

  HostedConfirmationsController& controller() const { return *controller_; }
  bool isExpanded() const { return expanded_.value_or(false); }
  void setExpanded(bool expanded);
  // Reads the list again.
  void reload() { controller_->reload(); }
  // Null outside a signed-in session.
  QPushButton* checkButton() const { return check_; }
  PagedTable* table() const { return table_; }
  // The action buttons of the shown page.
  QList<QPushButton*> actionButtons() const;

 private:
  QWidget* actionFor(int row);
  QPushButton* actionButton(const QString& text, const QString& name, ButtonKind kind, std::function<void()> act);
  void refresh();

  HostedConfirmationsController* controller_;
  // Follows the user once the section was first shown.
  std::optional<bool> expanded_;
  QLabel* failed_;
  QWidget* card_;
  QPushButton* header_;
  QLabel* subtitle_;
  QWidget* body_;
  QPushButton* check_ = nullptr;
  PagedTable* table_;
  QList<QPointer<QPushButton>> actions_;
};

}  // namespace carvelo
