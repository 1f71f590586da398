#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace carvelo {

// Trimmed, every inner run of Unicode white space one blank.
QString normalizeMedicineText(const QString& text);

// The comparison key of names, batch numbers and invoice references.
QString medicineSearchKey(const QString& text);

// The search key of UTF-8 text, written into `key` as UTF-8. Plain ASCII,
// the usual text, skips the round trip through UTF-16.
void medicineSearchKeyUtf8(std::string_view text, std::string& key);

// Typed money ("12.5" -> 1250 paisa). Refuses with a
// MedicineValidationException whose single key is `field`.
std::int64_t parseMoneyMinor(const QString& text, const QString& field = QStringLiteral("money"),
                             std::int64_t maxMinor = 100000000);

}  // namespace carvelo
