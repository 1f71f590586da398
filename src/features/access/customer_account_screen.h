#pragma once

#include "features/access/customer_account_controller.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace carvelo {

// The account page at "/sync" while a workspace session exists: the records
// stay on the device, and the whole session can be signed out. Thin widgets
// over its controller.
class CustomerAccountScreen : public QWidget {
  Q_OBJECT

 public:
  explicit CustomerAccountScreen(std::shared_ptr<WorkspaceAccessSession> session, QWidget* parent = nullptr);

  CustomerAccountController* controller() const { return controller_; }
  QLabel* failureLabel() const { return failure_; }
  QPushButton* signOutButton() const { return signOut_; }

 private:
  void rebuild();

  CustomerAccountController* controller_;
  QLabel* failure_;
  QPushButton* signOut_;
};

}  // namespace carvelo
