#pragma once

#include "core/support/string_map.h"

#include <QString>

#include <exception>
#include <string>

namespace carvelo {

// The messages of a refusal in their order, joined by one blank: the one
// line a screen shows for it.
QString joinedMessages(const StringMap& errors);

// A refused write: field key -> the English message shown to the user.
// The engines stop at the first failed rule, so it holds one entry.
class BusinessValidationException : public std::exception {
 public:
  explicit BusinessValidationException(StringMap errors);
  BusinessValidationException(const QString& field, const QString& message);

  const StringMap& errors() const { return errors_; }
  // "BusinessValidationException: {key: message, ...}".
  QString toString() const;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  StringMap errors_;
  std::string text_;
};

// Refused form input of the medicine commands: every failing field at once.
class MedicineValidationException : public std::exception {
 public:
  explicit MedicineValidationException(StringMap errors);
  MedicineValidationException(const QString& field, const QString& message);

  const StringMap& errors() const { return errors_; }
  // "MedicineValidationException: {key: message, ...}".
  QString toString() const;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  StringMap errors_;
  std::string text_;
};

}  // namespace carvelo
