#pragma once

#include <QString>

#include <cstdint>

namespace carvelo {

// Trimmed, every inner run of Unicode white space one blank.
QString normalizeMedicineText(const QString& text);

// The comparison key of names, batch numbers and invoice references.
QString medicineSearchKey(const QString& text);

// Typed money ("12.5" -> 1250 paisa). Refuses with a
// MedicineValidationException whose single key is `field`.
std::int64_t parseMoneyMinor(const QString& text, const QString& field = QStringLiteral("money"),
                             std::int64_t maxMinor = 100000000);

}  // namespace carvelo
