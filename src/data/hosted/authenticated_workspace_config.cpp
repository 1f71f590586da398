/*
 * Turns build-time text settings into a checked configuration for the hosted workspace, and later
 * judges whether a server's capabilities fit it. Settings are parsed first and then handed to the
 * constructor, which validates them, so an object that exists has passed its rules. Whether the
 * endpoint is the hosted production one is worked out from its address, and that answer gates both
 * the stricter construction rules and the acceptance of a server. Malformed text found here raises
 * a FormatError and a broken rule an ArgumentError, while unsuitable capabilities simply give
 * false.
 */
#include "data/hosted/authenticated_workspace_config.h"

#include "core/support/base64url.h"
#include "core/support/production_hosts.h"
#include "data/hosted/hosted_addresses.h"
#include "data/hosted/qt_http_client.h"
#include "ledger_wire/offline_actions.h"

#include <QStringList>

#include <algorithm>
#include <exception>

namespace carvelo {
namespace {

// The server must allow an owner or a manager every one of these; further commands in its list do
// no harm.
const QStringList kOwnerCommands = {
    QStringLiteral("medicine.register"), QStringLiteral("medicine.edit"),  QStringLiteral("batch.register"),
    QStringLiteral("purchase.confirm"),  QStringLiteral("sale.confirm"),   QStringLiteral("party.save"),
    QStringLiteral("payment.record"),    QStringLiteral("expense.record"), QStringLiteral("stock.adjust"),
    QStringLiteral("return.record"),     QStringLiteral("expense.reverse")};
// Matched exactly, case included; a server that reports another role is not accepted.
const QStringList kRoles = {QStringLiteral("owner"), QStringLiteral("manager"), QStringLiteral("cashier"),
                            QStringLiteral("inventoryOperator"), QStringLiteral("viewer")};
// In seconds: 8 hours, which is also the ceiling for hosted production, and 24 hours.
constexpr std::int64_t kShortLease = 28800;
constexpr std::int64_t kLongLease = 86400;

bool isPathEmptyOrRoot(const QUrl& url) { return url.path().isEmpty() || url.path() == QLatin1String("/"); }

// The origin of a production origin setting, or "" when it is not one.
QString productionOrigin(const QString& setting) {
  // Strict mode refuses a malformed setting instead of repairing it. Callers test for the empty
  // result before comparing, so an unset origin matches no endpoint.
  const QUrl url(setting, QUrl::StrictMode);
  if (setting.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return {};
  return originOf(url);
}

Json parsed(const QString& text) {
  const std::string utf8 = toStd(text);
  return parseJson(utf8, RepeatedMembers::refused);
}

// Base64url, the padding optional.
QByteArray decodeGrantKey(const Json& value) {
  if (!value.is_string()) throw FormatError(QStringLiteral("CARVELO_GRANT_KEYS maps each key id to base64url text."));
  const std::optional<std::string> decoded = base64urlDecode(value.get_ref<const std::string&>());
  if (!decoded) throw FormatError(QStringLiteral("CARVELO_GRANT_KEYS holds a key that is not base64url."));
  return QByteArray::fromStdString(*decoded);
}

// A missing member or one of another type is a mismatch, not an error; the type is tested first
// because reading a non-string as text would throw.
bool isText(const Json& document, const char* member, const QString& expected) {
  const auto found = document.find(member);
  return found != document.end() && found->is_string() && fromStd(found->get<std::string>()) == expected;
}

bool listContains(const Json& list, const QString& text) {
  const std::string wanted = toStd(text);
  return std::any_of(list.begin(), list.end(), [&wanted](const Json& item) { return item == wanted; });
}

}  // namespace

AuthenticatedWorkspaceConfig::AuthenticatedWorkspaceConfig(FirebaseAuthConfig identity, QUrl apiBase,
                                                           QString environment, OfflineGrantPolicy offlinePolicy,
                                                           std::map<QString, QByteArray> grantKeys,
                                                           HostedDeploymentSettings deployment,
                                                           std::shared_ptr<HttpClient> testClient)
    : identity_(std::move(identity)),
      apiBase_(std::move(apiBase)),
      environment_(std::move(environment)),
      offlinePolicy_(std::move(offlinePolicy)),
      grantKeys_(std::move(grantKeys)),
      deployment_(std::move(deployment)),
      testClient_(std::move(testClient)) {
  // This must run last and read the members, since the parameters have been moved from by now.
  validate();
}

void AuthenticatedWorkspaceConfig::validate() const {
  // Holds in every environment, so plain http is refused for a development server too. A path is
  // still allowed at this point.
  if (!apiBase_.isValid() || apiBase_.scheme() != QLatin1String("https") || apiBase_.host().isEmpty() ||
      !apiBase_.userInfo().isEmpty() || apiBase_.hasQuery() || apiBase_.hasFragment()) {
    throw ArgumentError(QStringLiteral("An explicit trusted HTTPS API endpoint is required."));
  }
  // The rules of the production environment; another environment is a
  // development build, held only to the endpoint rule unless it points at
  // the production origin.
  if (environment_ == kProductionEnvironment) {
    const QString host = apiBase_.host();
    const QString production = productionOrigin(deployment_.productionApiOrigin);
    // An empty staging host setting switches that comparison off; it must not count as a match.
    const bool refusedHost =
        hasRefusedProductionHost(apiBase_) ||
        (!deployment_.stagingApiHost.isEmpty() && host.compare(deployment_.stagingApiHost, Qt::CaseInsensitive) == 0);
    // The origin alone is not enough: an endpoint on the right origin with the path "/v2" fails.
    // So does any endpoint when no production origin is configured.
    if (identity_.projectId().endsWith(QLatin1String("-staging")) || refusedHost || production.isEmpty() ||
        originOf(apiBase_) != production || !isPathEmptyOrRoot(apiBase_)) {
      throw ArgumentError(QStringLiteral("Production requires the reviewed carvelo-prod project and API origin."));
    }
  }
  // From here the address decides, not the environment's name: a build labelled "staging" that
  // points at the production origin must also meet the rules below.
  if (!isHostedProduction()) return;
  if (!grantKeys_.count(kProductionGrantKeyId)) {
    throw ArgumentError(QStringLiteral("Production requires signed command grants pinned to carvelo-prod-1."));
  }
  const QStringList& actions = offlinePolicy_.offlineActions();
  const bool knownActions =
      std::all_of(actions.begin(), actions.end(), [](const QString& action) { return wire::mayTakeOffline(action); });
  // An empty action list needs its own test, because all_of is true for it. A policy lasting 86400
  // seconds, the length for unrecognised environment names, exceeds 28800 and is refused.
  if (grantKeys_.empty() || actions.isEmpty() || offlinePolicy_.maxDurationSeconds() > kShortLease || !knownActions) {
    throw ArgumentError(QStringLiteral("Invalid hosted offline lease policy."));
  }
}

AuthenticatedWorkspaceConfig AuthenticatedWorkspaceConfig::fromValues(const HostedBuildValues& values,
                                                                      std::shared_ptr<HttpClient> testClient) {
  Json keys;
  try {
    keys = parsed(values.grantKeys);
  } catch (const std::exception&) {
    // A parse failure becomes null, so it meets the same refusal as valid JSON that is not an
    // object.
    keys = nullptr;
  }
  if (!keys.is_object()) throw FormatError(QStringLiteral("CARVELO_GRANT_KEYS must be a JSON object."));
  FirebaseAuthConfig identity(values.firebaseProjectId, values.firebaseWebApiKey,
                              {values.identityAccountsHost, values.identityTokenHost, values.identityIssuerHost});
  const QUrl apiBase(values.syncApi, QUrl::StrictMode);
  if (!apiBase.isValid()) throw FormatError(QStringLiteral("CARVELO_SYNC_API must be a URI."));
  std::map<QString, QByteArray> grantKeys;
  for (auto key = keys.begin(); key != keys.end(); ++key) grantKeys[fromStd(key.key())] = decodeGrantKey(key.value());
  // Stray commas add no entries, but spaces are kept: "a, b" gives "a" and " b". Empty text gives
  // an empty list, which validate refuses only for hosted production.
  const QStringList actions = values.offlineActions.split(QLatin1Char(','), Qt::SkipEmptyParts);
  OfflineGrantPolicy policy(actions, longestLeaseSeconds(values.syncEnvironment));
  return AuthenticatedWorkspaceConfig(std::move(identity), apiBase, values.syncEnvironment, std::move(policy),
                                      std::move(grantKeys), {values.productionApiOrigin, values.stagingApiHost},
                                      std::move(testClient));
}

// Names are compared exactly, so an unknown or differently cased one gets the long lease.
std::int64_t AuthenticatedWorkspaceConfig::longestLeaseSeconds(const QString& environment) {
  return environment == QLatin1String("staging") || environment == kProductionEnvironment ? kShortLease : kLongLease;
}

// An empty path and "/" both count as the bare origin. Without a configured production origin this
// is false, and acceptsHostedDeployment then refuses every server.
bool AuthenticatedWorkspaceConfig::isHostedProduction() const {
  const QString production = productionOrigin(deployment_.productionApiOrigin);
  return !production.isEmpty() && originOf(apiBase_) == production && isPathEmptyOrRoot(apiBase_);
}

// An injected client is shared by all callers; otherwise each call makes a new one.
std::shared_ptr<HttpClient> AuthenticatedWorkspaceConfig::createHttpClient() const {
  if (testClient_) return testClient_;
  return std::make_shared<QtHttpClient>();
}

bool AuthenticatedWorkspaceConfig::acceptsHostedDeployment(const Json& capabilities, const QString& deviceId,
                                                           const QString& shopId, const QString& uid) const {
  if (!isHostedProduction() || !capabilities.is_object()) return false;
  // The pointer leads into `capabilities` itself, and null stands for a missing member.
  const auto member = [&capabilities](const char* name) -> const Json* {
    const auto found = capabilities.find(name);
    return found == capabilities.end() ? nullptr : &*found;
  };
  const Json* v2Ready = member("v2Ready");
  // Compared with the JSON value true, so the text "true" or the number 1 does not pass.
  if (!v2Ready || *v2Ready != true) return false;
  if (!isText(capabilities, "ledgerMode", QStringLiteral("empty")) &&
      !isText(capabilities, "ledgerMode", QStringLiteral("v2"))) {
    return false;
  }
  if (!isText(capabilities, "timezone", QStringLiteral("Asia/Kathmandu"))) return false;
  if (!isText(capabilities, "bootstrap", QStringLiteral("journalReplayPinnedV2"))) return false;
  const Json* operationTypes = member("supportedOperationTypes");
  if (!operationTypes || !operationTypes->is_array() ||
      !listContains(*operationTypes, QStringLiteral("ledger.commit.v2"))) {
    return false;
  }
  const Json* allowed = member("allowedCommands");
  if (!allowed || !allowed->is_array()) return false;
  const Json* role = member("role");
  if (!role || !role->is_string() || !kRoles.contains(fromStd(role->get<std::string>()))) return false;
  // Only these two roles are held to the full command list. For the others `allowedCommands` need
  // only be an array, even an empty one.
  if (*role == "owner" || *role == "manager") {
    for (const QString& command : kOwnerCommands) {
      if (!listContains(*allowed, command)) return false;
    }
  }
  const Json* deployment = member("hostedDeployment");
  // Ties the answer to this project, user, shop and device: capabilities issued for another device
  // fail here even when everything above matched.
  return deployment && deployment->is_object() &&
         isText(*deployment, "contract", QStringLiteral("carvelo-hosted-ledger-v2-r4")) &&
         isText(*deployment, "firebaseProject", identity_.projectId()) && isText(*deployment, "uid", uid) &&
         isText(*deployment, "shopId", shopId) && isText(*deployment, "deviceId", deviceId);
}

}  // namespace carvelo
