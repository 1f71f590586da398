#pragma once

#include "core/support/json.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/reference_key.h"
#include "ledger_wire/uuid.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringView>

#include <cstdint>

namespace carvelo::testing {

inline const QString kDeviceA = QStringLiteral("6f1c2d3e-4b5a-4978-8a9b-0c1d2e3f4a5b");
inline const QString kDeviceB = QStringLiteral("0a9b8c7d-6e5f-4a3b-9c2d-1e0f9a8b7c6d");

// The global id a test registry gives a local record.
inline QString gid(QStringView collection, const QString& local) {
  if (collection == wire::kPreferences) return QStringLiteral("shop");
  const QStringView owner = collection == wire::kReminders ? wire::kSales : collection;
  return wire::uuidV5(u"3d9e1f2a-7b6c-4d5e-8f90-a1b2c3d4e5f6", owner.toString() + QLatin1Char(':') + local);
}

// A journal payload as the write transaction stores it, with the sync
// context a registry would have captured for its records.
class Journal {
 public:
  Journal(const char* type, Json command) {
    json_["contractVersion"] = 1;
    json_["type"] = type;
    json_["payload"] = std::move(command);
    json_["occurredAt"] = "2026-11-10T06:00:00.000Z";
    json_["operationId"] = "device:op";
    json_["syncContext"] = Json{{"deviceId", kDeviceA.toStdString()},
                                {"identities", Json::object()},
                                {"expectedVersions", Json::object()},
                                {"expenseIndices", Json::object()}};
    json_["shopLocalDate"] = "2026-11-10";
    json_["timezone"] = "Asia/Kathmandu";
    json_["recordEffects"] = Json::array();
  }

  // A record the registry knows, at the version the service holds (0: the
  // command creates it).
  Journal& known(QStringView collection, const QString& local, std::int64_t version = 1) {
    Json& context = json_["syncContext"];
    const QString global = gid(collection, local);
    if (collection != wire::kPreferences && collection != wire::kReminders) {
      context["identities"][collection.toString().toStdString()][local.toStdString()] = global.toStdString();
    }
    context["expectedVersions"][wire::referenceKey(collection, global).toStdString()] = version;
    return *this;
  }

  // A record effect, registered at `version`; a text is a ledger-map value.
  Journal& effect(QStringView localCollection, const QString& recordId, Json record = Json::object(),
                  std::int64_t version = 0) {
    const QString collection = wire::wireCollectionOf(localCollection.toString());
    if (wire::isWireCollection(collection)) known(collection, recordId, version);
    Json entry{{"collection", localCollection.toString().toStdString()}, {"recordId", recordId.toStdString()}};
    const char* member = record.is_string() ? "value" : "record";
    entry[member] = std::move(record);
    json_["recordEffects"].push_back(std::move(entry));
    return *this;
  }

  Json& operator[](const char* member) { return json_[member]; }
  Json& command() { return json_["payload"]; }
  Json& context() { return json_["syncContext"]; }
  const Json& json() const { return json_; }

 private:
  Json json_ = Json::object();
};

// The intent's payload.
inline Json wirePayload(const Json& journal) {
  const Json intents = ledgerV2Translator()->translate(journal);
  EXPECT_EQ(intents.size(), 1u);
  EXPECT_EQ(intents[0]["type"], "ledger.commit.v2");
  return intents[0]["payload"];
}

// "code: message" of the refusal, or "translated".
inline QString refusalOf(const Json& journal) {
  try {
    ledgerV2Translator()->translate(journal);
    return QStringLiteral("translated");
  } catch (const UnsupportedSyncOperation& refusal) {
    return refusal.toString();
  }
}

}  // namespace carvelo::testing
