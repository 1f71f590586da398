#pragma once

#include "features/records/records_controller.h"

#include <QFuture>

#include <optional>

class QWidget;

namespace carvelo {

// The custom period's picker: a start and an end calendar within the
// request's bounds. Modal without blocking; nothing when dismissed.
QFuture<std::optional<DateSpan>> pickDateRange(QWidget* over, const DateRangeRequest& request);

}  // namespace carvelo
