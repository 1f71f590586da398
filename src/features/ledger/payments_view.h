#pragma once

#include <QWidget>

class QVBoxLayout;

namespace carvelo {

class HostedConfirmationsPanel;
class OperationsController;
class PaymentsOverview;
class ResponsiveKpiGrid;

// The payments mode: the saved hosted transactions (hosted workspaces
// only), the three figures, the purchases owed to no supplier and the
// customers and suppliers with what they owe or are owed.
class PaymentsView : public QWidget {
  Q_OBJECT

 public:
  PaymentsView(OperationsController& screen, QWidget* parent = nullptr);

  HostedConfirmationsPanel* confirmations() const { return confirmations_; }

 private:
  QWidget* partyCard(const QString& title, const QString& objectName, bool customers);
  QWidget* action(int row, int column, bool customers);
  void recordUnlinked(int row);
  void refresh();

  OperationsController& screen_;
  PaymentsOverview* overview_;
  HostedConfirmationsPanel* confirmations_ = nullptr;
  QVBoxLayout* figuresSlot_ = nullptr;
  ResponsiveKpiGrid* figures_ = nullptr;
  QWidget* unlinkedCard_ = nullptr;
};

}  // namespace carvelo
