#pragma once

#include <QString>

#include <exception>

namespace carvelo {

// What a failed sale or purchase confirmation means for the draft.
enum class TradeFailure {
  validation,      // refused as entered: the draft unlocks for correction
  serverPending,   // kept on this device until the server answers
  serverRejected,  // kept on this device, refused by the server
  other,           // not known to have happened: retry the same command
};

TradeFailure tradeFailureOf(const std::exception_ptr& error);

inline const QString kQueuedConfirmationNotice = QStringLiteral(
    "Saved on this device. Waiting for the internet: stock, cash and the invoice are finalized automatically when "
    "the connection returns. Do not enter it again. Track it under \"Drafts and confirmations\".");

}  // namespace carvelo
