#pragma once

#include "service/admin/admin_context.h"

namespace carvelo::service {

// add-user EMAIL PASSWORD: a built-in identity account (scrypt hash), its uid printed.
int addUser(const AdminContext& context, const std::vector<std::string>& arguments, std::ostream& out,
            std::ostream& err);
// disable-user EMAIL: the account's sign-ins and refreshes are refused.
int disableUser(const AdminContext& context, const std::vector<std::string>& arguments, std::ostream& out,
                std::ostream& err);

}  // namespace carvelo::service
