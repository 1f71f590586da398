/*
 * Gives typed, checked access to a libpq result. Getters by name resolve the index through
 * column(), and the reads of a value go through value() and isNull(), which check the range and
 * reject NULL before libpq is asked for the data. integer() and boolean() then parse the text
 * strictly and throw on anything unexpected.
 */
#include "service/store/pg_result.h"

#include "service/store/pg_error.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstring>

namespace carvelo::pg {

// PQclear is the deleter, so copies of a Result share the rows and the last one frees them.
Result::Result(pg_result* result) : result_(result, PQclear) {}

int Result::rows() const { return PQntuples(result_.get()); }

int Result::columns() const { return PQnfields(result_.get()); }

std::int64_t Result::affectedRows() const {
  const char* count = PQcmdTuples(result_.get());
  std::int64_t value = 0;
  // Commands without a row count, such as BEGIN, give an empty string; the parse then fails and
  // value stays 0.
  std::from_chars(count, count + std::strlen(count), value);
  return value;
}

int Result::column(std::string_view name) const {
  for (int index = 0; index < columns(); ++index) {
    // The match is exact, case included, and the first of several equal names wins.
    if (name == PQfname(result_.get(), index)) return index;
  }
  throw Error("", "The result has no column \"" + std::string(name) + "\".");
}

bool Result::isNull(int row, int column) const {
  // libpq reports a position out of range as NULL, so without this check a wrong index would look
  // like a missing value.
  if (row < 0 || row >= rows() || column < 0 || column >= columns()) {
    throw Error("", "Row " + std::to_string(row) + ", column " + std::to_string(column) + " is out of range.");
  }
  return PQgetisnull(result_.get(), row, column) == 1;
}

const char* Result::value(int row, int column) const {
  if (isNull(row, column)) {
    throw Error("", "Column \"" + std::string(PQfname(result_.get(), column)) + "\" is NULL.");
  }
  return PQgetvalue(result_.get(), row, column);
}

std::string Result::text(int row, int column) const {
  const char* text = value(row, column);
  // The length comes from libpq instead of a search for the terminator.
  return std::string(text, static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

std::optional<std::string> Result::optionalText(int row, std::string_view column) const {
  const int index = this->column(column);
  if (isNull(row, index)) return std::nullopt;
  return text(row, index);
}

std::int64_t Result::integer(int row, int column) const {
  const std::string digits = text(row, column);
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The whole text must be used up: "12.5" stops at the point and throws, as does a number too
  // large for 64 bits.
  if (error != std::errc() || end != digits.data() + digits.size()) {
    throw Error("", "Column \"" + std::string(PQfname(result_.get(), column)) + "\" is not an integer: " + digits);
  }
  return number;
}

bool Result::boolean(int row, int column) const {
  const std::string flag = text(row, column);
  if (flag == "t") return true;
  if (flag == "f") return false;
  throw Error("", "Column \"" + std::string(PQfname(result_.get(), column)) + "\" is not a boolean: " + flag);
}

}  // namespace carvelo::pg
