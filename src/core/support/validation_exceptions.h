#pragma once

#include "core/support/string_map.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace carvelo {

// Why a write was refused, set where the rule that refused it is. Ordered by
// precedence: a refusal gathered from several entries takes the highest of
// their causes.
enum class RefusalCause : std::uint8_t {
  shopHolds,  // what the shop already holds: a name taken, a line returned, an expense reversed, what is owed
  // A batch the command names that the shop does not hold: its stock may have gone on another device. Any other
  // record a device names it has seen, and no write removes one, so naming one unknown is the command's own value.
  unknownRecord,
  shortStock,     // the stock, or its limits, as the shop holds it
  commandValues,  // the command's own values: no state of the shop could accept it
};

// The messages of a refusal in their order, joined by one blank: the one
// line a screen shows for it.
QString joinedMessages(const StringMap& errors);

// A refusal by field: field key -> the English message shown to the user.
class FieldValidationException : public std::exception {
 public:
  const StringMap& errors() const { return errors_; }
  RefusalCause cause() const { return cause_; }
  // "<type name>: {key: message, ...}".
  QString toString() const;
  const char* what() const noexcept override { return text_.c_str(); }

 protected:
  FieldValidationException(const char* typeName, StringMap errors, RefusalCause cause);

 private:
  StringMap errors_;
  RefusalCause cause_;
  std::string text_;
};

// A refused write. The engines stop at the first failed rule, so it holds
// one entry.
class BusinessValidationException : public FieldValidationException {
 public:
  explicit BusinessValidationException(StringMap errors, RefusalCause cause = RefusalCause::commandValues);
  BusinessValidationException(const QString& field, const QString& message,
                              RefusalCause cause = RefusalCause::commandValues);
};

// Refused form input of the medicine commands: every failing field at once.
class MedicineValidationException : public FieldValidationException {
 public:
  explicit MedicineValidationException(StringMap errors, RefusalCause cause = RefusalCause::commandValues);
  MedicineValidationException(const QString& field, const QString& message,
                              RefusalCause cause = RefusalCause::commandValues);
};

// Refusals gathered field by field, each with its cause; a later message for a
// field replaces the earlier one and its cause.
class FieldRefusals {
 public:
  void add(const QString& field, const QString& message, RefusalCause cause = RefusalCause::commandValues);
  const StringMap& errors() const { return errors_; }
  bool isEmpty() const { return errors_.isEmpty(); }
  // The highest cause among the entries.
  RefusalCause cause() const;

 private:
  StringMap errors_;
  std::vector<std::pair<QString, RefusalCause>> causes_;
};

}  // namespace carvelo
