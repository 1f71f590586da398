// One shop with two devices, the owner's A and the cashier's B, each an
// app as a hosted production build runs it, against carvelo-syncd running
// in a process of its own: the shop's life from its first sign-in to a
// third device, with the records on both devices and on the service
// compared after every step.

#include "e2e/two_device_shop.h"
#include "service/grants/offline_grant.h"

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace two_device_shop_test {

using namespace two_device_shop;

TEST_F(TwoDeviceShopTest, TwoDevicesOfOneShopHoldTheSameRecordsAfterEveryStep) {
  const Member owner = member("owner");
  const Member cashier = member("cashier");

  // 1. The owner signs in on an empty shop, waits for the approval, consents
  //    and completes the business profile; the cashier's device joins and
  //    fills its replica with it.
  ServiceBackedDevice& a = device(QStringLiteral("a"));
  {
    SCOPED_TRACE("step 1");
    CustomerAccessController screen(a.session());
    signInOnScreen(screen, owner.email, kPassword);
    ASSERT_EQ(a.session().access(), CustomerAccess::waitingForApproval) << a.traces.join(u'\n').toStdString();
    EXPECT_TRUE(answers_[QStringLiteral("a")].contains(428, QStringLiteral("/devices/register")));
    // Still waiting while the operator has not approved it.
    a.connect({.checkingApproval = true});
    EXPECT_EQ(a.session().access(), CustomerAccess::waitingForApproval);
    service_->admin({"approve-device", shop_, a.replicaDeviceId().toStdString()});
    runOnScreen(screen, [&] { screen.retry(); });
    ASSERT_EQ(a.session().access(), CustomerAccess::deploymentPending) << a.traces.join(u'\n').toStdString();
    EXPECT_EQ(screen.heading().title, QStringLiteral("Workspace setup pending"));
    runOnScreen(screen, [&] { screen.changeConsent(true); });
    runOnScreen(screen, [&] { screen.retry(); });
    ASSERT_TRUE(a.session().needsBusinessProfile()) << a.traces.join(u'\n').toStdString();
    ASSERT_EQ(screen.displayMode(), AccessDisplayMode::profile);
    screen.setText(AccessField::businessName, QStringLiteral("Hillside Pharmacy"));
    screen.setText(AccessField::address, QStringLiteral("Ward 4, Pokhara"));
    runOnScreen(screen, [&] { screen.submit(); });
    ASSERT_TRUE(a.session().workspaceReady()) << errorText(a.session().lastError());
    ASSERT_FALSE(a.session().needsBusinessProfile());
    expectSettled(a, "A");
    // The owner approving it reads what kind of desktop it is.
    const pg::Result named = connection().exec("SELECT display_name FROM device WHERE shop_id = $1 AND device_id = $2",
                                               {shop_, a.replicaDeviceId().toStdString()});
    ASSERT_EQ(named.rows(), 1);
    EXPECT_EQ(named.text(0, 0), "CARVELO Linux");
  }
  ServiceBackedDevice& b = device(QStringLiteral("b"));
  {
    SCOPED_TRACE("step 1, the cashier");
    ASSERT_NO_FATAL_FAILURE(join(b, QStringLiteral("b"), cashier));
    EXPECT_FALSE(b.session().needsBusinessProfile());
    const SnapshotPtr shop = snapshotOf(b.replicaPath());
    EXPECT_EQ(shop->ledger().settings().value(QStringLiteral("clinic")), QStringLiteral("Hillside Pharmacy"));
    EXPECT_EQ(replicaRows(b.replicaPath(), "SELECT status FROM bootstrap_state"), QStringList{"ready"});
  }
  const std::vector<Replica> both = {{QStringLiteral("A"), a.replicaPath()}, {QStringLiteral("B"), b.replicaPath()}};
  expectAgreement(both);

  // 2. The owner registers a medicine with its batch and receives a
  //    purchase, each confirmed by the service; the cashier sees both.
  {
    SCOPED_TRACE("step 2");
    const SnapshotPtr registered = registerParacetamol(repository(a));
    ASSERT_EQ(registered->medicines().size(), 1);
    const QString medicineId = registered->medicines().first().id;
    const SnapshotPtr received = awaitOnEventLoop(repository(a).confirmPurchase(
        CreatePurchaseCommand{.idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces),
                              .invoice = QStringLiteral("PUR-1"),
                              .items = {PurchaseItem{.medicineId = medicineId,
                                                     .batchNumber = QStringLiteral("P-2"),
                                                     .manufacturedAt = DateTime::utc(2026, 2, 1),
                                                     .expiresAt = DateTime::utc(2029, 2, 1),
                                                     .quantity = 50,
                                                     .unitPriceMinor = 200}},
                              .paidMinor = 10000}));
    EXPECT_EQ(received->purchases().size(), 1);
    EXPECT_EQ(received->batches().size(), 2);
    expectSettled(a, "A");
    sync(b);
    const SnapshotPtr seen = snapshotOf(b.replicaPath());
    EXPECT_EQ(seen->medicines().size(), 1);
    EXPECT_EQ(seen->batches().size(), 2);
    ASSERT_EQ(seen->purchases().size(), 1);
    EXPECT_EQ(seen->purchases().first().invoice, QStringLiteral("PUR-1"));
    expectAgreement(both);
  }

  // 3. The cashier sells; the service confirms the sale with the shop's
  //    first invoice number, and the owner sees it under that number.
  QString soldId;
  QString invoiceNumber;
  {
    SCOPED_TRACE("step 3");
    const SnapshotPtr stock = snapshotOf(b.replicaPath());
    const SnapshotPtr sold = awaitOnEventLoop(repository(b).confirmSale(saleOf(stock, QStringLiteral("first-sale"))));
    const std::optional<Sale> sale = saleWithReference(sold, QStringLiteral("INV-first-sale"));
    ASSERT_TRUE(sale);
    ASSERT_TRUE(sale->invoiceNumber);
    EXPECT_TRUE(sale->invoiceNumber->startsWith(QStringLiteral("INV-"))) << sale->invoiceNumber->toStdString();
    EXPECT_TRUE(sale->invoiceNumber->endsWith(QStringLiteral("-000001"))) << sale->invoiceNumber->toStdString();
    soldId = sale->id;
    invoiceNumber = *sale->invoiceNumber;
    expectSettled(b, "B");
    sync(a);
    const std::optional<Sale> seen = saleWithReference(snapshotOf(a.replicaPath()), QStringLiteral("INV-first-sale"));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->invoiceNumber, invoiceNumber);
    expectAgreement(both);
  }

  // A viewer opens the shop read-only: no grant, no writes, the sale there.
  {
    SCOPED_TRACE("the viewer");
    const Member viewer = member("viewer");
    ServiceBackedDevice& v = device(QStringLiteral("viewer"));
    ASSERT_NO_FATAL_FAILURE(join(v, QStringLiteral("viewer"), viewer));
    EXPECT_FALSE(v.session().acceptsWrites());
    EXPECT_FALSE(expiryTimer(v.session()));
    EXPECT_FALSE(answers_[QStringLiteral("viewer")].contains(200, QStringLiteral("/offline-grant")));
    const std::optional<Sale> seen =
        saleWithReference(awaitOnEventLoop(repository(v).loadDashboard()), QStringLiteral("INV-first-sale"));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->invoiceNumber, invoiceNumber);
    EXPECT_EQ(refusalOf(repository(v).executeLedger(rent(QStringLiteral("viewer-rent")))), kRoleRefusal);
    sync(v);
    expectAgreement({both[0], {QStringLiteral("viewer"), v.replicaPath()}});
  }

  // 4. The owner records an expense while the service is stopped: the
  //    workspace stays open offline, the expense waits on the device; once
  //    the service is back it settles with the service's index, and the
  //    cashier sees it.
  {
    SCOPED_TRACE("step 4");
    service_->stop();
    a.finish(a.session().refreshCustomerAccess());
    ASSERT_TRUE(a.session().workspaceReady()) << a.traces.join(u'\n').toStdString();
    ASSERT_TRUE(a.session().offline());
    const SnapshotPtr recorded = awaitOnEventLoop(repository(a).executeLedger(rent(QStringLiteral("offline-rent"))));
    ASSERT_EQ(recorded->expenses().size(), 1);
    const Expense expense = recorded->expenses().first();
    EXPECT_EQ(unsettled(repository(a)), 1);
    EXPECT_EQ(replicaRows(a.replicaPath(), "SELECT server_index FROM sync_entity WHERE collection = 'expenses'"),
              QStringList{"<null>"});

    ASSERT_NO_FATAL_FAILURE(service_->start());
    a.finish(a.session().refreshCustomerAccess());
    ASSERT_TRUE(a.session().workspaceReady());
    EXPECT_FALSE(a.session().offline()) << a.traces.join(u'\n').toStdString();
    expectSettled(a, "A");
    const pg::Result position = connection().exec(
        "SELECT position::text FROM ledger_record WHERE shop_id = $1 AND collection = 'expenses'", {shop_});
    ASSERT_EQ(position.rows(), 1);
    EXPECT_EQ(replicaRows(a.replicaPath(), "SELECT server_index FROM sync_entity WHERE collection = 'expenses'"),
              QStringList{QString::fromStdString(position.text(0, 0))});
    sync(b);
    const SnapshotPtr seen = snapshotOf(b.replicaPath());
    ASSERT_EQ(seen->expenses().size(), 1);
    EXPECT_EQ(seen->expenses().first(), expense);
    expectAgreement(both);
  }

  // 5. Both change the sale's reminder from the same version: the owner's
  //    reaches the service first and wins; the cashier's device keeps one
  //    superseded-change conflict, and both go on syncing to equal replicas.
  {
    SCOPED_TRACE("step 5");
    awaitOnEventLoop(repository(a).executeLedger(
        SetReminderStatus{QUuid::createUuid().toString(QUuid::WithoutBraces), soldId, QStringLiteral("Contacted")}));
    awaitOnEventLoop(repository(b).executeLedger(
        SetReminderStatus{QUuid::createUuid().toString(QUuid::WithoutBraces), soldId, QStringLiteral("Dismissed")}));
    sync(a);
    sync(b);
    sync(a);
    // The monitoring reads: the superseded change on the cashier's device
    // only; the service's refusal of it, a conflict of the journal, on both.
    const pg::Result refused = connection().exec(
        "SELECT operation_id, conflict_code FROM journal WHERE shop_id = $1 AND status = 'conflict'", {shop_});
    ASSERT_EQ(refused.rows(), 1);
    const QString refusedId = QString::fromStdString(refused.text(0, 0));
    const auto conflictsOf = [&](ServiceBackedDevice& app) {
      QStringList lines;
      for (const ConflictSummary& conflict : awaitOnEventLoop(readLocalSyncStatus(app.replicaPath())).conflicts) {
        if (conflict.operationId == refusedId) {
          lines.append(QStringLiteral("refused ") + conflict.code);
          continue;
        }
        const QString type =
            conflict.code == QLatin1String("LOCAL_CHANGE_SUPERSEDED")
                ? QString::fromStdString(
                      parseJson(conflict.details.toStdString()).at("affectedLocalOperations").at(0).at("type"))
                : conflict.details;
        lines.append(conflict.code + u' ' + type);
      }
      return lines;
    };
    const QStringList refusal = {QStringLiteral("refused ") + QString::fromStdString(refused.text(0, 1))};
    EXPECT_EQ(conflictsOf(b), refusal + QStringList{QStringLiteral("LOCAL_CHANGE_SUPERSEDED reminder.status")});
    EXPECT_EQ(conflictsOf(a), refusal);
    for (ServiceBackedDevice* app : {&a, &b}) {
      EXPECT_EQ(snapshotOf(app->replicaPath())->ledger().reminderStatuses().value(soldId), QStringLiteral("Contacted"));
    }
    // Both keep syncing.
    const SnapshotPtr stock = snapshotOf(b.replicaPath());
    awaitOnEventLoop(repository(b).confirmSale(saleOf(stock, QStringLiteral("after-race"))));
    expectSettled(a, "A");
    sync(a);
    EXPECT_TRUE(saleWithReference(snapshotOf(a.replicaPath()), QStringLiteral("INV-after-race")));
    expectAgreement(both);
  }

  // 6. The service dies (SIGKILL) once it committed the cashier's push,
  //    before it answered: the retry and the next pulls leave the sale once
  //    in the journal and once on each replica.
  {
    SCOPED_TRACE("step 6");
    service_->stop();
    ASSERT_NO_FATAL_FAILURE(service_->start("abort-before-answer:" + std::string(kPushRoute)));
    const QString deviceB = b.replicaDeviceId();
    const QStringList journalled = journalOf(deviceB);
    const SnapshotPtr stock = snapshotOf(b.replicaPath());
    EXPECT_EQ(unconfirmed(repository(b).confirmSale(saleOf(stock, QStringLiteral("killed-push")))),
              ConfirmationState::pending);
    EXPECT_TRUE(service_->diedOfItsFault());
    EXPECT_EQ(journalOf(deviceB).size(), journalled.size() + 1);

    ASSERT_NO_FATAL_FAILURE(service_->start());
    sync(b);
    expectSettled(b, "B");
    sync(a);
    QStringList wired = replicaRows(b.replicaPath(), "SELECT wire_id FROM wire_outbox");
    wired.sort();
    EXPECT_EQ(journalOf(deviceB), wired);
    for (ServiceBackedDevice* app : {&a, &b}) {
      const SnapshotPtr shop = snapshotOf(app->replicaPath());
      EXPECT_EQ(std::count_if(shop->sales().begin(), shop->sales().end(),
                              [](const Sale& sale) { return sale.invoice == QStringLiteral("INV-killed-push"); }),
                1);
    }
    expectAgreement(both);
  }

  // 7. The owner revokes the cashier's device: its next cycle is refused
  //    (403) and its grant discarded; the next access check shows "Access
  //    unavailable"; its records stay on the device.
  {
    SCOPED_TRACE("step 7");
    const QString token = awaitOnEventLoop(a.identity().idToken());
    HttpRequest revoke;
    revoke.method = "POST";
    revoke.url = a.config().apiBase();
    revoke.url.setPath(QStringLiteral("/v1/shops/%1/devices/revoke").arg(QString::fromStdString(shop_)));
    revoke.setHeader("Authorization", "Bearer " + token.toUtf8());
    revoke.setJsonBody(Json{{"deviceId", b.replicaDeviceId().toStdString()}});
    const HttpResponse revoked = awaitOnEventLoop(a.client().send(revoke));
    ASSERT_EQ(revoked.status, 200) << revoked.body.toStdString();

    const QString replica = b.replicaPath();
    const QString grantKey =
        QStringLiteral("carvelo.cloud.") + QFileInfo(replica).dir().dirName() + QStringLiteral(".offline.v1");
    const std::optional<QString> kept = awaitOnEventLoop(b.secureStore().read(grantKey));
    ASSERT_TRUE(kept);
    const std::shared_ptr<AuthorizedWorkspace> workspace = b.openedWorkspaces().back().lock();
    ASSERT_TRUE(workspace);
    const auto permitted = [&] {
      try {
        awaitOnEventLoop(workspace->authorize(QStringLiteral("reminder.status"), QString::fromStdString(cashier.uid),
                                              b.replicaDeviceId(), QString::fromStdString(shop_)));
        return QStringLiteral("permitted");
      } catch (const OfflineGrantException& refusal) {
        return refusal.code();
      }
    };
    ASSERT_EQ(permitted(), QStringLiteral("permitted"));
    b.finish(b.session().syncNow());
    EXPECT_TRUE(answers_[QStringLiteral("b")].contains(403))
        << answers_[QStringLiteral("b")].lines.join(u'\n').toStdString();
    // The grant is gone from the device's store, and no write is authorized without a new one.
    EXPECT_NE(awaitOnEventLoop(b.secureStore().read(grantKey)), kept);
    EXPECT_EQ(permitted(), QStringLiteral("onlineEvidenceRequired"));

    b.finish(b.session().refreshCustomerAccess());
    EXPECT_EQ(b.session().access(), CustomerAccess::denied) << b.traces.join(u'\n').toStdString();
    EXPECT_FALSE(b.session().workspaceReady());
    const CustomerAccessController screen(b.session());
    EXPECT_EQ(screen.heading().title, QStringLiteral("Access unavailable"));
    ASSERT_TRUE(QFileInfo::exists(replica));
    EXPECT_TRUE(saleWithReference(snapshotOf(replica), QStringLiteral("INV-killed-push")));
    expectAgreement({both[0], {QStringLiteral("B"), replica}});
  }

  // 8. The owner's user is disabled: the next check is refused, the owner
  //    is signed out to "Sign in again", and the replica stays.
  {
    SCOPED_TRACE("step 8");
    service_->admin({"disable-user", owner.email});
    const QString replica = a.replicaPath();
    a.finish(a.session().refreshCustomerAccess());
    EXPECT_EQ(a.session().access(), CustomerAccess::signInExpired) << a.traces.join(u'\n').toStdString();
    EXPECT_TRUE(answers_[QStringLiteral("a")].contains(401))
        << answers_[QStringLiteral("a")]
               .lines.mid(answers_[QStringLiteral("a")].lines.size() - 5)
               .join(u'\n')
               .toStdString();
    EXPECT_FALSE(a.session().workspaceReady());
    EXPECT_FALSE(a.identity().identity());
    const CustomerAccessController screen(a.session());
    EXPECT_EQ(screen.heading().title, QStringLiteral("Sign in again"));
    ASSERT_TRUE(QFileInfo::exists(replica));
    expectAgreement({{QStringLiteral("A"), replica}, both[1]});
  }

  // 9. A third device bootstraps the shop and holds what the owner's holds.
  {
    SCOPED_TRACE("step 9");
    const Member manager = member("manager");
    ServiceBackedDevice& c = device(QStringLiteral("c"));
    ASSERT_NO_FATAL_FAILURE(join(c, QStringLiteral("c"), manager));
    expectSettled(c, "C");
    expectAgreement({both[0], {QStringLiteral("C"), c.replicaPath()}, both[1]});
  }
}

// A new shop's owner, just through the first-run setup, sells once the service has stopped but before an access
// check noticed it: the sale waits on the device, and the owner's desktop goes on offline at the next check and
// when the app starts again.
TEST_F(TwoDeviceShopTest, AnOwnerWhoSellsBeforeAnOutageIsNoticedWorksOfflineThroughIt) {
  const Member owner = member("owner");
  std::unique_ptr<ServiceBackedDevice> a = startApp(QStringLiteral("owner"));
  ASSERT_NO_FATAL_FAILURE(join(*a, QStringLiteral("owner"), owner));
  registerParacetamol(repository(*a));

  service_->stop();
  EXPECT_EQ(unconfirmed(repository(*a).confirmSale(saleOf(snapshotOf(a->replicaPath()), QStringLiteral("unseen")))),
            ConfirmationState::pending);
  a->finish(a->session().refreshCustomerAccess());
  EXPECT_TRUE(a->session().workspaceReady()) << a->traces.join(u'\n').toStdString();
  EXPECT_TRUE(a->session().offline());

  a.reset();
  a = startApp(QStringLiteral("owner"));
  a->connect();
  EXPECT_TRUE(a->session().workspaceReady()) << a->traces.join(u'\n').toStdString();
  EXPECT_TRUE(a->session().offline());
}

// The desktop started while the service was down opens offline; the user moves to another page; the service
// comes back and goes away again while the reconnect checks it, and then comes back for good: the desktop
// reconnects on the page the user was on.
TEST_F(TwoDeviceShopTest, AReconnectAfterAnOfflineStartKeepsThePage) {
  const Member owner = member("owner");
  {
    std::unique_ptr<ServiceBackedDevice> first = startApp(QStringLiteral("owner"));
    ASSERT_NO_FATAL_FAILURE(join(*first, QStringLiteral("owner"), owner));
  }
  service_->stop();
  std::unique_ptr<ServiceBackedDevice> a = startApp(QStringLiteral("owner"));
  AuthenticatedWorkspaceSession& session = a->session();
  AppLifecycle lifecycle(AppLifecycleState::resumed);
  AuthenticatedApp root(std::shared_ptr<WorkspaceAccessSession>(&session, [](WorkspaceAccessSession*) {}),
                        ApplicationEnvironment(ApplicationMode::sync, "", ""),
                        {.messenger = std::make_shared<FrontWindow>(), .lifecycle = &lifecycle});
  ASSERT_TRUE(waitUntil([&] { return root.mainApp() != nullptr && !session.connecting(); }))
      << a->traces.join(u'\n').toStdString();
  ASSERT_TRUE(session.offline());
  root.scope()->routerProvider().go(QStringLiteral("/medicines"));

  // Gone again once the reconnect renewed the grant, while its readiness check asks for the evidence.
  int evidence = 0;
  const auto noted = a->client().onAnswer;
  a->client().onAnswer = [&, noted](const HttpRequest& request, const HttpResponse& answer) {
    noted(request, answer);
    if (request.url.path().endsWith(QStringLiteral("/authorization/evidence")) && ++evidence == 2) service_->stop();
  };
  ASSERT_NO_FATAL_FAILURE(service_->start());
  a->finish(session.resumeCustomerAccess(true));
  a->client().onAnswer = noted;
  ASSERT_NO_FATAL_FAILURE(service_->start());
  a->finish(session.resumeCustomerAccess(true));

  EXPECT_FALSE(session.offline()) << a->traces.join(u'\n').toStdString();
  ASSERT_TRUE(root.mainApp());
  EXPECT_EQ(root.scope()->routerProvider().location(), QStringLiteral("/medicines"));
}

// A desktop that does not trust the service's certificate: signing in ends on "Internet connection needed" as it
// did, and the details for support, like the log, say that the certificate was not trusted.
TEST_F(TwoDeviceShopTest, ASignInRefusedForTheServicesCertificateSaysSoForSupport) {
  const Member owner = member("owner");
  const service::testing::TestCertificateAuthority another("Another CA");
  ServiceAddress untrusted = address_;
  untrusted.certificateAuthorityPem = another.certificatePem();
  ServiceBackedDevice app(untrusted, dir_.filePath(QStringLiteral("untrusting")));
  CustomerAccessController screen(app.session());
  signInOnScreen(screen, owner.email, kPassword);

  EXPECT_EQ(app.session().access(), CustomerAccess::internetUnavailable);
  EXPECT_EQ(screen.heading().title, QStringLiteral("Internet connection needed"));
  ASSERT_TRUE(screen.showsSupportDetails());
  const QString untrustedLine =
      QStringLiteral("customer access: network (This device does not trust the certificate of");
  EXPECT_TRUE(screen.supportDetailsText().contains(untrustedLine)) << screen.supportDetailsText().toStdString();
  EXPECT_TRUE(app.traces.join(u'\n').contains(untrustedLine)) << app.traces.join(u'\n').toStdString();
}

// Operations no device would make, each pushed by an approved device of the shop: the service journals each
// as a conflict, and the shop's devices go on syncing and a new one bootstraps.
TEST_F(TwoDeviceShopTest, NoSinglePushStopsTheShopsSync) {
  const Member owner = member("owner");
  ServiceBackedDevice& a = device(QStringLiteral("a"));
  ASSERT_NO_FATAL_FAILURE(join(a, QStringLiteral("a"), owner));

  // A role that may record expenses.
  const Member hostile = member("manager");
  const std::string hostileDevice = uniqueId("device");
  service::DeviceStore devices(connection());
  ASSERT_EQ(devices.registerDevice(shop_, hostileDevice, hostile.uid, "CARVELO Windows").outcome,
            service::StoreOutcome::done);
  ASSERT_EQ(devices.approveDevice(shop_, hostileDevice), service::StoreOutcome::done);
  const auto expense = [](std::int64_t number, const char* member, Json value) {
    Json payload = expensePayload(number, "2026-12-16");
    payload[member] = std::move(value);
    return payload;
  };
  const auto expenseWithId = [](std::int64_t number, const std::string& id) {
    Json payload = expensePayload(number, "2026-12-16");
    payload["identities"]["expense"] = id;
    payload["expectedVersions"] = {{referenceKeyOf("expenses", id), 0}};
    return payload;
  };
  const std::pair<Json, const char*> malformed[] = {
      {expense(1, "occurredAt", "2026-13-45T99:00:00Z"), "invalidOccurredAt"},
      {expense(2, "occurredAt", "2026-12-16T01:45:00+05:45"), "invalidOccurredAt"},
      {expense(3, "businessDate", "2026-02-30"), "invalidBusinessDate"},
      {expenseWithId(4, std::string(600, 'e')), "invalidRecordField"},
      {expenseWithId(5, "   "), "invalidRecordField"},
      {expense(6, "command",
               {{"key", "nul"},
                {"category", "Rent"},
                {"description", std::string("a\0b", 3)},
                {"amountMinor", 100},
                {"date", "2026-12-16"}}),
       "invalidRecordField"},
  };
  const service::EngineLedgerAuthority authority;
  const service::PushCommitter committer(authority, service::systemUnixClock(),
                                         service::OfflineGrantPolicy{}.offlineActions);
  std::int64_t seq = 0;
  for (const auto& [payload, code] : malformed) {
    SCOPED_TRACE(payload.dump());
    ++seq;
    const std::string operationId = "malformed-" + std::to_string(seq);
    const Json operation = wireOperation(operationId, seq, payload);
    const Json results =
        parseJson(committer.commit(connection(), shop_, hostile.uid, {hostileDevice, {{operationId, seq, operation}}}));
    EXPECT_EQ(results.at("results").at(0).at("conflictCode"), code);
    sync(a);
  }
  // The owner's own work still reaches the service and settles.
  registerParacetamol(repository(a));
  sync(a);
  expectSettled(a, "A");

  const Member cashier = member("cashier");
  ServiceBackedDevice& c = device(QStringLiteral("c"));
  ASSERT_NO_FATAL_FAILURE(join(c, QStringLiteral("c"), cashier));
  EXPECT_EQ(replicaRows(c.replicaPath(), "SELECT status FROM bootstrap_state"), QStringList{"ready"});
  expectAgreement({{QStringLiteral("A"), a.replicaPath()}, {QStringLiteral("C"), c.replicaPath()}});
}

}  // namespace two_device_shop_test
}  // namespace carvelo::testing
