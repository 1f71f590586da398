#include "core/support/validation_exceptions.h"

#include <QStringList>

namespace carvelo {

QString joinedMessages(const StringMap& errors) {
  QStringList messages;
  for (const auto& [field, message] : errors) messages.append(message);
  return messages.join(QLatin1Char(' '));
}

namespace {

QString describe(const char* name, const StringMap& errors) {
  QStringList parts;
  for (const auto& [key, message] : errors) parts << key + QStringLiteral(": ") + message;
  return QLatin1String(name) + QStringLiteral(": {") + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

}  // namespace

FieldValidationException::FieldValidationException(const char* typeName, StringMap errors)
    : errors_(std::move(errors)), text_(describe(typeName, errors_).toStdString()) {}

QString FieldValidationException::toString() const { return QString::fromStdString(text_); }

BusinessValidationException::BusinessValidationException(StringMap errors)
    : FieldValidationException("BusinessValidationException", std::move(errors)) {}

BusinessValidationException::BusinessValidationException(const QString& field, const QString& message)
    : BusinessValidationException(StringMap{{field, message}}) {}

MedicineValidationException::MedicineValidationException(StringMap errors)
    : FieldValidationException("MedicineValidationException", std::move(errors)) {}

MedicineValidationException::MedicineValidationException(const QString& field, const QString& message)
    : MedicineValidationException(StringMap{{field, message}}) {}

}  // namespace carvelo
