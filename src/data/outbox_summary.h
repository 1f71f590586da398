#pragma once

#include <QString>

#include <cstdint>
#include <map>

namespace carvelo {

// Outbox rows counted by state, as the workspace database reports them,
// e.g. {"pending": 2, "blocked": 1}.
using OutboxSummary = std::map<QString, std::int64_t>;

// The operations that have not reached the service yet: "blocked" ones not
// staged for it and "pending" ones sent or about to be, with no answer.
// Accepted ones and those it refused ("conflict") wait no more.
std::int64_t waitingOperations(const OutboxSummary& summary);

}  // namespace carvelo
