/*
 * Adds and disables accounts of the built-in identity through a PgIdentityStore on the command's
 * connection. Both commands dereference normalizedEmail of their argument untested, so they depend
 * on runAdminCommand having refused a malformed EMAIL first.
 */
#include "service/admin/identity_commands.h"

#include "service/admin/admin_command.h"
#include "service/identity/builtin_identity.h"
#include "service/identity/unix_clock.h"
#include "service/store/pg_identity_store.h"

namespace carvelo::service {
namespace {

// Adding and disabling users needs no token settings, only the store.
BuiltinIdentity identityOn(const std::shared_ptr<IdentityStore>& store) {
  return BuiltinIdentity(BuiltinIdentityConfig{}, store, systemUnixClock());
}

}  // namespace

int addUser(const AdminContext& context, const std::vector<std::string>& arguments, std::ostream& out,
            std::ostream& err) {
  std::string password;
  // Just the first line is read; with no input at all the password stays empty and is refused
  // below.
  std::getline(context.input, password);
  // getline takes away the line feed but not the carriage return of a CR LF ending: "secret\r"
  // becomes "secret" here. Otherwise that character would become part of the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty())
    return print({false, "A password is not empty: give it as the first line of standard input."}, out, err);
  const auto store = std::make_shared<PgIdentityStore>(context.connection);
  const auto added = identityOn(store).addUser(arguments[0], password);
  const std::string email = *normalizedEmail(arguments[0]);
  // The result is a variant: a string is the new uid, and anything else is reported as a taken
  // address.
  if (const auto* uid = std::get_if<std::string>(&added)) {
    // The uid alone on the last line, for scripts.
    return print({true, "User " + email + " is added; add-member gives it a shop by its uid:\n" + *uid}, out, err);
  }
  return print({false, "There already is a user " + email + "."}, out, err);
}

int disableUser(const AdminContext& context, const std::vector<std::string>& arguments, std::ostream& out,
                std::ostream& err) {
  const auto store = std::make_shared<PgIdentityStore>(context.connection);
  const std::string email = *normalizedEmail(arguments[0]);
  const std::optional<IdentityUser> user = store->userByEmail(email);
  if (!user) return print({false, "There is no user " + email + "."}, out, err);
  // An account already disabled is not written again, and the repeat counts as success.
  if (user->disabled) return print({true, "User " + email + " was already disabled."}, out, err);
  identityOn(store).setUserDisabled(user->uid, true);
  return print({true, "User " + email + " is disabled: its sign-ins and token refreshes are refused."}, out, err);
}

}  // namespace carvelo::service
