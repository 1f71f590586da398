/*
 * Rethrows a stored exception to read its text; null gives an empty string, a type outside
 * std::exception a fixed sentence.
 */
#include "app/async_value.h"

#include "core/support/errors.h"

#include <stdexcept>

namespace carvelo {

QString errorText(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const CarveloError& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error.");
  }
}

}  // namespace carvelo
