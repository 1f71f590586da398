/*
 * Turns the saved transactions into table rows whose texts are worked out when a view asks for
 * them, with the state, and for rejected entries the title, deciding which action a row offers.
 */
#include "features/shared/hosted_confirmations_model.h"

#include "features/shared/hosted_confirmations_controller.h"

namespace carvelo {

ConfirmationAction confirmationActionOf(const HostedConfirmation& entry) {
  if (entry.state == ConfirmationState::draft) return ConfirmationAction::submit;
  // The title's beginning is what marks a sale: a rejected "Sale 12" can be redrafted, a rejected
  // "Payment 3" offers nothing. Changing how sale titles begin would take the button away.
  if (entry.state == ConfirmationState::rejected && entry.title.startsWith(QStringLiteral("Sale "))) {
    return ConfirmationAction::redraft;
  }
  return ConfirmationAction::none;
}

QString confirmationActionText(ConfirmationAction action) {
  switch (action) {
    case ConfirmationAction::submit:
      return QStringLiteral("Submit");
    case ConfirmationAction::redraft:
      return QStringLiteral("Start a new draft");
    case ConfirmationAction::none:
      break;
  }
  return QString();
}

void HostedConfirmationsModel::show(QList<HostedConfirmation> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

int HostedConfirmationsModel::rowCount(const QModelIndex& parent) const {
  // Rows have no children, so a valid parent has to report zero, as Qt expects of a table model.
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int HostedConfirmationsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns; }

QVariant HostedConfirmationsModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= entries_.size()) return {};
  const HostedConfirmation& entry = entries_.at(index.row());
  if (index.column() == transaction) {
    return entry.title + QLatin1Char('\n') + confirmationExplanation(entry);
  }
  return confirmationActionText(confirmationActionOf(entry));
}

}  // namespace carvelo
