#include "service/fault_hooks.h"

// The released service's hooks do nothing. This file is compiled alone, never
// batched with other sources, so that the test program's armed definition can
// take its place at link time.
namespace carvelo::service::fault {

void reach(std::string_view, std::string_view) {}

}  // namespace carvelo::service::fault
