/*
 * Turns refusals keyed by field into exceptions and text. Both derived exceptions pass their
 * literal type name and the map to the shared base, which builds its full text once, so what() can
 * return a pointer into the stored string. FieldRefusals gathers messages and causes side by side,
 * one cause per field, and reduces the causes to one on request.
 */
#include "core/support/validation_exceptions.h"

#include <QStringList>

#include <algorithm>

namespace carvelo {

// Drops the field keys; an empty map gives an empty string.
QString joinedMessages(const StringMap& errors) {
  QStringList messages;
  for (const auto& [field, message] : errors) messages.append(message);
  return messages.join(QLatin1Char(' '));
}

namespace {

// For example, one entry "name" with "Required" gives "BusinessValidationException: {name:
// Required}"; an empty map leaves "{}".
QString describe(const char* name, const StringMap& errors) {
  QStringList parts;
  for (const auto& [key, message] : errors) parts << key + QStringLiteral(": ") + message;
  return QLatin1String(name) + QStringLiteral(": {") + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

}  // namespace

// The text is built from errors_, not from the parameter, which has been moved from by then. This
// relies on errors_ being declared before text_ in the class, since members are initialised in
// declaration order.
FieldValidationException::FieldValidationException(const char* typeName, StringMap errors, RefusalCause cause)
    : errors_(std::move(errors)), cause_(cause), text_(describe(typeName, errors_).toStdString()) {}

QString FieldValidationException::toString() const { return QString::fromStdString(text_); }

BusinessValidationException::BusinessValidationException(StringMap errors, RefusalCause cause)
    : FieldValidationException("BusinessValidationException", std::move(errors), cause) {}

BusinessValidationException::BusinessValidationException(const QString& field, const QString& message,
                                                         RefusalCause cause)
    : BusinessValidationException(StringMap{{field, message}}, cause) {}

MedicineValidationException::MedicineValidationException(StringMap errors, RefusalCause cause)
    : FieldValidationException("MedicineValidationException", std::move(errors), cause) {}

MedicineValidationException::MedicineValidationException(const QString& field, const QString& message,
                                                         RefusalCause cause)
    : MedicineValidationException(StringMap{{field, message}}, cause) {}

// Keeps errors_ and causes_ on the same set of fields. Adding "name" with commandValues and then
// with shopHolds leaves shopHolds, so a replacement can also lower the overall cause.
void FieldRefusals::add(const QString& field, const QString& message, RefusalCause cause) {
  errors_.insert(field, message);
  for (auto& [known, knownCause] : causes_) {
    if (known == field) {
      knownCause = cause;
      return;
    }
  }
  causes_.emplace_back(field, cause);
}

// Compares causes by their enumerator order, so reordering RefusalCause changes the result:
// shopHolds with shortStock gives shortStock. Without entries it returns shopHolds, the lowest
// value, so ask isEmpty() first.
RefusalCause FieldRefusals::cause() const {
  RefusalCause highest = RefusalCause::shopHolds;
  for (const auto& [field, cause] : causes_) highest = std::max(highest, cause);
  return highest;
}

}  // namespace carvelo
