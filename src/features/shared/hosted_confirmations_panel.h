#pragma once

#include "features/shared/hosted_confirmations_controller.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace carvelo {

// The "Drafts and confirmations" section of a hosted workspace's trade
// screens; it takes no space while nothing is saved.
class HostedConfirmationsPanel : public QWidget {
  Q_OBJECT

 public:
  HostedConfirmationsPanel(AppScope& scope, HostedConfirmations& repository, std::optional<ConfirmationSync> sync,
                           QWidget* parent = nullptr);

  HostedConfirmationsController& controller() const { return *controller_; }
  bool isExpanded() const { return expanded_.value_or(false); }
  // Reads the list again, as after every reload of its host.
  void reload() { controller_->reload(); }

 private:
  void rebuild();

  HostedConfirmationsController* controller_;
  // Follows the user once the section was first shown.
  std::optional<bool> expanded_;
  QVBoxLayout* layout_;
  QWidget* content_ = nullptr;
};

}  // namespace carvelo
