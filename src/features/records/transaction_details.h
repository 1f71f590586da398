#pragma once

#include "core/records/dashboard_snapshot.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace carvelo {

// The detail card of one sale or purchase line, as texts.
struct TransactionDetails {
  QString reference;
  bool confirmed = false;
  QString statusText;                     // "Confirmed", "Pending (excluded)", ...
  QList<QPair<QString, QString>> values;  // label and value, in card order
  QString note;
  QString medicineId;
  QString batchId;
  QString lineId;
  // The sale to open, only for a confirmed line of a sale in the snapshot.
  std::optional<QString> invoiceSaleId;
};

// The first sale line, then purchase line, with `lineId` (and `medicineId`
// when given); none when the snapshot has no such line.
std::optional<TransactionDetails> transactionDetailsOf(const DashboardSnapshot& snapshot, const QString& lineId,
                                                       const std::optional<QString>& medicineId);

}  // namespace carvelo
