#pragma once

#include "data/repositories.h"

#include <QAbstractTableModel>
#include <QList>

namespace carvelo {

// What a saved transaction's row offers.
enum class ConfirmationAction {
  none,
  submit,   // a draft: "Submit", with "Edit" where drafts are edited and "Discard"
  redraft,  // a sale the server rejected: "Start a new draft"
};

ConfirmationAction confirmationActionOf(const HostedConfirmation& entry);
// The label of the action's button; empty for none.
QString confirmationActionText(ConfirmationAction action);

// The saved transactions as rows: the transaction (its title over the
// explanation of its state) and its action. Texts are made only for the rows
// a view asks for, so a three-year journal costs one shown page.
class HostedConfirmationsModel : public QAbstractTableModel {
 public:
  enum Column { transaction, action, columns };

  using QAbstractTableModel::QAbstractTableModel;

  // Replaces every row; the list is shared, not copied.
  void show(QList<HostedConfirmation> entries);
  const HostedConfirmation& entry(int row) const { return entries_.at(row); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  QList<HostedConfirmation> entries_;
};

}  // namespace carvelo
