#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace carvelo::service {

// The name=value pairs of a query string or a form body
// (application/x-www-form-urlencoded), decoded.
class QueryParameters {
 public:
  QueryParameters() = default;

  // Refuses (400 invalidRequest) a broken percent escape, text that is not
  // UTF-8 once decoded, and a name given twice: a repeated name could hide
  // the value a check looked at.
  static QueryParameters parse(std::string_view encoded);

  std::optional<std::string> get(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& all() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace carvelo::service
