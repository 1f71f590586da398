#pragma once

#include "core/support/string_map.h"

#include <QString>

#include <exception>
#include <string>

namespace carvelo {

// The messages of a refusal in their order, joined by one blank: the one
// line a screen shows for it.
QString joinedMessages(const StringMap& errors);

// A refusal by field: field key -> the English message shown to the user.
class FieldValidationException : public std::exception {
 public:
  const StringMap& errors() const { return errors_; }
  // "<type name>: {key: message, ...}".
  QString toString() const;
  const char* what() const noexcept override { return text_.c_str(); }

 protected:
  FieldValidationException(const char* typeName, StringMap errors);

 private:
  StringMap errors_;
  std::string text_;
};

// A refused write. The engines stop at the first failed rule, so it holds
// one entry.
class BusinessValidationException : public FieldValidationException {
 public:
  explicit BusinessValidationException(StringMap errors);
  BusinessValidationException(const QString& field, const QString& message);
};

// Refused form input of the medicine commands: every failing field at once.
class MedicineValidationException : public FieldValidationException {
 public:
  explicit MedicineValidationException(StringMap errors);
  MedicineValidationException(const QString& field, const QString& message);
};

}  // namespace carvelo
