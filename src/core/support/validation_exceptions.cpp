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
  return QLatin1String(name) + QStringLiteral(": {") + parts.join(QStringLiteral(", ")) +
         QLatin1Char('}');
}

}  // namespace

BusinessValidationException::BusinessValidationException(StringMap errors)
    : errors_(std::move(errors)),
      text_(describe("BusinessValidationException", errors_).toStdString()) {}

BusinessValidationException::BusinessValidationException(const QString& field,
                                                         const QString& message)
    : BusinessValidationException(StringMap{{field, message}}) {}

QString BusinessValidationException::toString() const { return QString::fromStdString(text_); }

MedicineValidationException::MedicineValidationException(StringMap errors)
    : errors_(std::move(errors)),
      text_(describe("MedicineValidationException", errors_).toStdString()) {}

MedicineValidationException::MedicineValidationException(const QString& field,
                                                         const QString& message)
    : MedicineValidationException(StringMap{{field, message}}) {}

QString MedicineValidationException::toString() const { return QString::fromStdString(text_); }

}  // namespace carvelo
