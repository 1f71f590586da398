#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct pg_result;

namespace carvelo::pg {

// The rows of one statement, read in text format. Columns are addressed by
// index or by name; a getter on a NULL value or an unknown column throws
// pg::Error, so a schema mistake never reads as an empty value.
class Result {
 public:
  explicit Result(pg_result* result);

  int rows() const;
  int columns() const;
  bool empty() const { return rows() == 0; }
  // Rows written by INSERT, UPDATE or DELETE.
  std::int64_t affectedRows() const;

  int column(std::string_view name) const;
  bool isNull(int row, int column) const;
  bool isNull(int row, std::string_view column) const { return isNull(row, this->column(column)); }

  std::string text(int row, int column) const;
  std::string text(int row, std::string_view column) const { return text(row, this->column(column)); }
  std::optional<std::string> optionalText(int row, std::string_view column) const;
  std::int64_t integer(int row, int column) const;
  std::int64_t integer(int row, std::string_view column) const { return integer(row, this->column(column)); }
  bool boolean(int row, int column) const;
  bool boolean(int row, std::string_view column) const { return boolean(row, this->column(column)); }

 private:
  const char* value(int row, int column) const;

  std::shared_ptr<pg_result> result_;
};

}  // namespace carvelo::pg
