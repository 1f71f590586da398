/*
 * Decides whether a customer id is one derived from a name, by going back from id to name and
 * encoding again, or forward from a given name. Both routes end in legacyCustomerId, so its
 * encoding alone defines a match.
 */
#include "ledger_wire/derived_customer_id.h"

#include "core/records/business_ledger.h"
#include "core/support/strict_utf8.h"

#include <QByteArray>

namespace carvelo::wire {
namespace {

constexpr QStringView kPrefix = u"legacy-customer:";
constexpr qsizetype kMaxIdLength = 512;

}  // namespace

bool isCanonicalDerivedCustomerId(const QString& id) {
  if (!id.startsWith(kPrefix) || id.size() > kMaxIdLength) return false;
  // A character outside Latin-1 becomes "?", which Base64 does not use, so decoding aborts.
  const auto decoded = QByteArray::fromBase64Encoding(
      id.mid(kPrefix.size()).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return false;
  const std::optional<QString> name = decodeUtf8Strictly(*decoded);
  if (!name || name->isEmpty() || name->simplified() != *name) return false;
  // Encoding again refuses other spellings of the same bytes, such as added "=" padding that the
  // decoder accepts.
  return legacyCustomerId(*name) == id;
}

bool isDerivedCustomerIdOf(const QString& customerId, const QString& customerName) {
  return customerId == legacyCustomerId(customerName);
}

std::optional<QString> derivedSaleCustomerId(const Json& saleRecord) {
  if (!saleRecord.is_object()) return std::nullopt;
  const Json customer = saleRecord.value("customer", Json());
  const Json customerId = saleRecord.value("customerId", Json());
  if (!customer.is_string() || !customerId.is_string()) return std::nullopt;
  const QString id = fromStd(customerId.get<std::string>());
  if (!isDerivedCustomerIdOf(id, fromStd(customer.get<std::string>()))) return std::nullopt;
  return id;
}

}  // namespace carvelo::wire
