#pragma once

#include <QString>

#include <exception>

namespace carvelo {

// The text a screen shows for a failure: the system's own refusals as their
// sentence after a short prefix naming the kind, anything else as the
// platform words it.
QString failureText(const std::exception_ptr& error);

}  // namespace carvelo
