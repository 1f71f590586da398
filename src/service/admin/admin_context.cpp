/*
 * Prints a command's outcome and derives the exit status from the same flag, so stream and status
 * agree.
 */
#include "service/admin/admin_context.h"

#include "service/admin/admin_command.h"

namespace carvelo::service {

int print(const Reply& reply, std::ostream& out, std::ostream& err) {
  (reply.success ? out : err) << reply.sentence << "\n";
  return reply.success ? kExitDone : kExitRefused;
}

}  // namespace carvelo::service
