#include "data/local/workspace_test_support.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/reference_key.h"

#include "core/support/validation_exceptions.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace carvelo;
using namespace carvelo::testing;

namespace {

// The context a registry captures for a preferences save on a synced replica.
class PreferencesRegistry : public LedgerReplicaRegistry {
 public:
  std::optional<Json> capture(const DashboardSnapshot&, const DashboardSnapshot&, const QString&,
                              const Json&) override {
    const QString shop = wire::referenceKey(wire::kPreferences, wire::kShopRecordId.toString());
    return Json{{"deviceId", "6f1c2d3e-4b5a-4978-8a9b-0c1d2e3f4a5b"},
                {"identities", Json::object()},
                {"expectedVersions", Json{{shop.toStdString(), 0}}},
                {"expenseIndices", Json::object()}};
  }
};

// The smallest logo the ledger engine accepts: a PNG header of a 1 x 1 image.
QString pngLogo() {
  return QString::fromLatin1((QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") +
                              QByteArray::fromHex("0000000100000001") + QByteArray(8, '\0'))
                                 .toBase64());
}

LedgerCommand preferencesWithLogo(const QString& key, const QString& logo) {
  return LedgerCommand(SavePreferences{key, StringMap{{"clinic", "Care"}, {"invoiceLogo", logo}}});
}

}  // namespace

// An offline action the service could never be sent is refused when it is
// saved, while the user can still change it, not later in the outbox.
TEST(HostedOfflineAction, UntranslatableActionIsRefusedWhenSaved) {
  QTemporaryDir dir;
  const QString path = dir.filePath("operational.sqlite");
  seedPharmacy(path);
  WorkspaceWriteOptions options;
  options.authorization = std::make_shared<GrantDouble>("owner");
  options.translator = ledgerV2Translator();
  options.replicaRegistry = [](LocalDatabase&) { return std::make_unique<PreferencesRegistry>(); };
  const auto save = [&](const LedgerCommand& command) {
    return WorkspaceWriteTransaction::execute(path, shopA(), workspaceNow(), command, std::nullopt, options);
  };

  expectRefusal([&] { save(preferencesWithLogo("pref-1", pngLogo())); }, "confirmation",
                "Nonempty invoiceLogo remains blocked by server policy.");
  Inspector db(path);
  EXPECT_EQ(db.count("SELECT count(*) FROM local_operation"), 0);
  EXPECT_EQ(db.count("SELECT count(*) FROM ledger_map WHERE kind='settings'"), 0);

  EXPECT_EQ(save(preferencesWithLogo("pref-2", ""))->ledger().settings().value("clinic"), "Care");
  EXPECT_EQ(db.count("SELECT count(*) FROM local_operation"), 1);
}
