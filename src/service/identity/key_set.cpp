/*
 * Turns a published key document into a map from key id to RSA public key. parseKeyDocument parses
 * the text and picks the form by whether a top-level `keys` member exists; keysOfJwks or
 * keysOfPemMap then fills a KeySet. A single key that cannot be used is skipped so that the others
 * stay available, whereas a document of the wrong shape gives nothing. A set can therefore be
 * present and still empty.
 */
#include "service/identity/key_set.h"

#include "service/identity/json_web_key.h"
#include "service/identity/pem.h"

#include "core/support/json.h"

#include <exception>

namespace carvelo::service {
namespace {

bool isText(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string();
}

// An entry that leaves the member out passes; one that states another value, or a value that is
// not text, does not.
bool memberIsAbsentOr(const Json& object, const char* name, std::string_view value) {
  const auto found = object.find(name);
  return found == object.end() || (found->is_string() && found->get_ref<const std::string&>() == value);
}

std::optional<KeySet> keysOfJwks(const Json& keys) {
  if (!keys.is_array()) return std::nullopt;
  KeySet set;
  for (const Json& entry : keys) {
    if (!entry.is_object() || !isText(entry, "kid") || !isText(entry, "n") || !isText(entry, "e")) continue;
    if (!isText(entry, "kty") || entry["kty"] != "RSA") continue;
    if (!memberIsAbsentOr(entry, "use", "sig") || !memberIsAbsentOr(entry, "alg", "RS256")) continue;
    const std::string& kid = entry["kid"].get_ref<const std::string&>();
    EvpPkeyPtr key =
        rsaKeyFromNumbers(entry["n"].get_ref<const std::string&>(), entry["e"].get_ref<const std::string&>());
    // isRsaKey answers false for null, which is what rsaKeyFromNumbers gives for bad numbers, so
    // one test covers both cases.
    if (kid.empty() || !isRsaKey(key.get(), kMinimumRsaBits)) continue;
    set.add(kid, shareKey(std::move(key)));
  }
  return set;
}

std::optional<KeySet> keysOfPemMap(const Json& document) {
  KeySet set;
  for (const auto& [kid, pem] : document.items()) {
    // Unlike a PEM text that cannot be read, a value that is not text refuses the whole document,
    // including the keys read so far.
    if (!pem.is_string()) return std::nullopt;
    EvpPkeyPtr key = readPublicKeyPem(pem.get_ref<const std::string&>());
    if (kid.empty() || !isRsaKey(key.get(), kMinimumRsaBits)) continue;
    set.add(kid, shareKey(std::move(key)));
  }
  return set;
}

}  // namespace

// When an id comes twice, the later key replaces the earlier one.
void KeySet::add(std::string kid, SharedKey key) { keys_.insert_or_assign(std::move(kid), std::move(key)); }

SharedKey KeySet::find(std::string_view kid) const {
  const auto found = keys_.find(kid);
  return found == keys_.end() ? nullptr : found->second;
}

std::optional<KeySet> parseKeyDocument(std::string_view text) {
  Json document;
  try {
    document = parseJson(text, RepeatedMembers::refused);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!document.is_object()) return std::nullopt;
  const auto keys = document.find("keys");
  if (keys != document.end()) return keysOfJwks(*keys);
  return keysOfPemMap(document);
}

}  // namespace carvelo::service
