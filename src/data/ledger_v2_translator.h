#pragma once

#include "core/support/json.h"

#include <QString>

#include <exception>
#include <string>

namespace carvelo {

// A journalled operation the wire format cannot carry.
class UnsupportedSyncOperation : public std::exception {
 public:
  // `code` from the translator's closed set ("unknownCommand",
  // "missingSyncContext", "invalidEnvelope", ...); `message` one sentence.
  UnsupportedSyncOperation(QString code, QString message)
      : code_(std::move(code)), message_(std::move(message)), text_(toString().toStdString()) {}

  const QString& code() const { return code_; }
  const QString& message() const { return message_; }
  QString toString() const { return code_ + QStringLiteral(": ") + message_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  QString code_;
  QString message_;
  std::string text_;
};

// Translates one journal payload into its wire intents.
class LedgerV2Translator {
 public:
  virtual ~LedgerV2Translator() = default;

  // The "ledger.commit.v2" intents of the operation, as a JSON array. Throws
  // UnsupportedSyncOperation when the payload cannot be translated; writes
  // nothing.
  virtual Json translate(const Json& journalPayload) const = 0;
};

}  // namespace carvelo
