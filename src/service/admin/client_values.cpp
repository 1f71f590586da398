/*
 * Prints the build values of a device as CMake -D arguments, taken from the settings and the grant
 * key in the service's data folder. printClientValues does the checks and the reading;
 * clientValues only maps what it is given to names and values. The connection in the context goes
 * unused.
 */
#include "service/admin/client_values.h"

#include "service/admin/admin_command.h"

#include "core/support/json.h"

namespace carvelo::service {
std::vector<std::pair<std::string, std::string>> clientValues(const ServiceSettings& settings,
                                                              const std::string& grantPublicKey) {
  // A JSON object from key id to public key: the id "k1" gives {"k1":"..."}.
  Json grantKeys = Json::object();
  grantKeys[settings.grantKeyId] = grantPublicKey;
  const std::string host = originAuthority(settings.publicOrigin);
  return {
      {"CARVELO_SYNC_API", settings.publicOrigin},
      {"CARVELO_PRODUCTION_API_ORIGIN", settings.publicOrigin},
      {"CARVELO_SYNC_ENVIRONMENT", "production"},
      {"FIREBASE_PROJECT_ID", settings.projectId},
      {"FIREBASE_WEB_API_KEY", settings.webApiKey},
      {"CARVELO_GRANT_KEYS", grantKeys.dump()},
      {"CARVELO_OFFLINE_ACTIONS", settings.offlineActions},
      {"CARVELO_IDENTITY_ACCOUNTS_HOST", host},
      {"CARVELO_IDENTITY_TOKEN_HOST", host},
      {"CARVELO_IDENTITY_ISSUER_HOST", host},
  };
}

int printClientValues(const AdminContext& context, const std::vector<std::string>&, std::ostream& out,
                      std::ostream& err) {
  // runAdminCommand passes an empty folder by default, so a caller that names none ends here with
  // a refusal.
  if (context.dataFolder.empty())
    return print({false,
                  "client-values reads the service's keys, so it needs the service's data folder: name it with "
                  "--data-dir."},
                 out, err);
  const DataFolder folder(context.dataFolder);
  // Checked before grantKey() is called, so a folder without kept settings is refused without
  // asking it for a key.
  const std::optional<ServiceSettings> settings = folder.keptSettings();
  if (!settings) {
    return print({false, "The service has not started on " + context.dataFolder.string() +
                             " yet: its first start makes the keys and settings these values name."},
                 out, err);
  }
  // The values still come (a build outside production takes them); the
  // warning goes to the errors, which a shell's $(...) leaves on the screen.
  if (const std::string warning = refusedOriginWarning(settings->publicOrigin); !warning.empty())
    err << warning << "\n";
  const std::string grantPublicKey = folder.grantKey().publicKeyText();
  // Single quotes keep the JSON intact when the lines are pasted into a shell.
  for (const auto& [name, value] : clientValues(*settings, grantPublicKey))
    out << "-D" << name << "='" << value << "'\n";
  // The status is 0 even after a warning, since the values were printed.
  return kExitDone;
}

}  // namespace carvelo::service
