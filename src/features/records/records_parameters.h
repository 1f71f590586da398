#pragma once

#include "app/router.h"
#include "core/queries/desktop_records.h"

#include <QString>

#include <optional>

namespace carvelo {

// What the records screen is opened with, as its four routes fill it.
struct RecordsParameters {
  RecordView view = RecordView::sales;
  bool reportMode = false;
  std::optional<QString> medicineId;
  std::optional<QString> reference;
  std::optional<QString> batchId;
  std::optional<QString> lineId;

  friend bool operator==(const RecordsParameters&, const RecordsParameters&) = default;
};

// The parameters of a "/stock", "/alerts", "/transactions" or "/reports"
// location; none for any other page. Each route reads only its own queries.
std::optional<RecordsParameters> recordsParametersOf(const RouteMatch& match);

}  // namespace carvelo
