/*
 * Reads an offline grant's payload from bytes and writes a payload as its canonical text.
 * readOfflineGrantPayload accepts exactly ten members with bounded values and answers nullopt for
 * a broken rule, without telling which. Reader, writer and kMembers share one layout, so a member
 * added to one must be added to all three.
 */
#include "data/hosted/offline_grant_payload.h"

#include "core/support/json.h"
#include "core/support/json_members.h"
#include "core/support/strict_utf8.h"
#include "data/hosted/offline_grant_policy.h"

#include <array>

namespace carvelo {
namespace {

constexpr int kMaxGrantActions = 13;

const std::array<const char*, 10> kMembers = {"actions", "authEpoch",     "deviceId", "exp",    "grantId",
                                              "iat",     "policyVersion", "role",     "shopId", "uid"};

std::optional<QString> identifier(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  QString text = fromStd(value.get<std::string>());
  if (!isGrantIdentifier(text)) return std::nullopt;
  return text;
}

std::optional<std::int64_t> grantInteger(const Json& value) {
  const std::optional<std::int64_t> number = int64Of(value);
  if (!number || *number < 0 || *number > kMaxGrantInteger) return std::nullopt;
  return number;
}

// Strictly ascending by UTF-16 code unit, so it equals its own sorted set.
std::optional<QStringList> grantActions(const Json& value) {
  // An empty list is refused too: a grant holds 1 to 13 actions.
  if (!value.is_array() || value.empty() || value.size() > kMaxGrantActions) return std::nullopt;
  QStringList actions;
  for (const Json& element : value) {
    if (!element.is_string()) return std::nullopt;
    QString action = fromStd(element.get<std::string>());
    // Refuses disorder and repeats in one test: after "b", neither "a" nor a second "b" passes.
    if (!actions.isEmpty() && !(actions.last() < action)) return std::nullopt;
    actions.append(std::move(action));
  }
  return actions;
}

}  // namespace

std::optional<OfflineGrantPayload> readOfflineGrantPayload(const QByteArray& bytes) {
  if (!decodeUtf8Strictly(bytes)) return std::nullopt;
  Json json;
  try {
    json = parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                     RepeatedMembers::refused);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  // With repeated names refused by the parser, a count of ten and all ten names present leave no
  // room for an unknown member.
  if (!json.is_object() || json.size() != kMembers.size()) return std::nullopt;
  for (const char* member : kMembers) {
    if (!json.contains(member)) return std::nullopt;
  }
  const auto uid = identifier(json.at("uid"));
  const auto shopId = identifier(json.at("shopId"));
  const auto deviceId = identifier(json.at("deviceId"));
  const auto role = identifier(json.at("role"));
  const auto grantId = identifier(json.at("grantId"));
  const auto iat = grantInteger(json.at("iat"));
  const auto exp = grantInteger(json.at("exp"));
  const auto authEpoch = grantInteger(json.at("authEpoch"));
  const auto policyVersion = grantInteger(json.at("policyVersion"));
  const auto actions = grantActions(json.at("actions"));
  if (!uid || !shopId || !deviceId || !role || !grantId || !iat || !exp || !authEpoch || !policyVersion || !actions) {
    return std::nullopt;
  }
  // The values follow the declaration order of OfflineGrantPayload. Neighbours such as shopId and
  // deviceId, or iat and exp, share a type, so swapping them would still compile.
  return OfflineGrantPayload{*uid, *shopId, *deviceId,      *actions, *role,
                             *iat, *exp,    *policyVersion, *grantId, *authEpoch};
}

std::string canonicalOfflineGrantPayload(const OfflineGrantPayload& payload) {
  Json actions = Json::array();
  // Written in the order held, without sorting. A payload from readOfflineGrantPayload is already
  // ascending; one built elsewhere must be so too, or the same set of actions gives a different
  // text.
  for (const QString& action : payload.actions) actions.push_back(toStd(action));
  // Members inserted in name order; a compact dump has no white space.
  Json json = Json::object();
  json["actions"] = std::move(actions);
  json["authEpoch"] = payload.authEpoch;
  json["deviceId"] = toStd(payload.deviceId);
  json["exp"] = payload.exp;
  json["grantId"] = toStd(payload.grantId);
  json["iat"] = payload.iat;
  json["policyVersion"] = payload.policyVersion;
  json["role"] = toStd(payload.role);
  json["shopId"] = toStd(payload.shopId);
  json["uid"] = toStd(payload.uid);
  return json.dump();
}

}  // namespace carvelo
