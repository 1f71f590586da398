#pragma once

#include <QString>

#include <cstdint>

namespace carvelo {

// The words that agree with a count: `one` after 1 and -1, `many` after
// every other count. The words may carry a verb ("batch contains",
// "batches contain").
const QString& countWords(std::int64_t count, const QString& one, const QString& many);

// A count and its words: "1 record", "0 records", "2 records".
QString countText(std::int64_t count, const QString& one, const QString& many);

// "1 unit", "5 units".
QString unitsText(std::int64_t units);

}  // namespace carvelo
