/*
 * Drives a signed-in device for the session tests: it fills in the access screen, builds sample
 * commands and turns the end of an asynchronous write into a value a test can compare. Screen
 * actions are waited for through busy(), repository futures by awaiting them on the event loop. A
 * sale needs a stock snapshot first, such as the one registerParacetamol returns.
 */
#include "app/session/workspace_session_steps.h"

#include "app/session/service_backed_device.h"
#include "core/records/server_confirmation_exception.h"
#include "core/support/validation_exceptions.h"
#include "data/hosted/event_loop_wait.h"

#include <gtest/gtest.h>

namespace carvelo {

// Declared in the namespace of CustomerAccess because GoogleTest finds PrintTo by
// argument-dependent lookup.
void PrintTo(CustomerAccess access, std::ostream* out) { *out << customerAccessText(access).toStdString(); }

}  // namespace carvelo

namespace carvelo::testing {

void signInOnScreen(CustomerAccessController& screen, const std::string& email, const std::string& password,
                    bool connectAndSync) {
  // A start with nobody signed in ends at the form.
  if (screen.displayMode() == AccessDisplayMode::checking) {
    ServiceBackedDevice::finish(screen.session().resumeCustomerAccess(false));
  }
  // A failed ASSERT leaves this function alone, so the caller carries on without a sign-in.
  ASSERT_EQ(screen.displayMode(), AccessDisplayMode::signInForm);
  screen.setText(AccessField::email, QString::fromStdString(email));
  screen.setText(AccessField::password, QString::fromStdString(password));
  screen.setConnectAndSync(connectAndSync);
  screen.submit();
  waitUntil([&] { return !screen.busy(); }, 60000);
}

void runOnScreen(CustomerAccessController& screen, const std::function<void()>& action) {
  // The action must have made the screen busy by the time it returns, or the wait finds an idle
  // screen and ends at once.
  action();
  waitUntil([&] { return !screen.busy(); }, 60000);
}

SnapshotPtr registerParacetamol(SqliteBusinessRepository& repository) {
  RegisterMedicineCommand command;
  command.medicine = MedicineDraft{.name = "Paracetamol 500", .mrpMinor = 500, .currentSellingPriceMinor = 400};
  command.batch = BatchDraft{.batchNumber = "P-1",
                             .manufacturedAt = DateTime::utc(2026, 1, 1),
                             .expiresAt = DateTime::utc(2029, 1, 1),
                             .initialQuantity = 100,
                             .purchaseRateMinor = 200};
  return awaitOnEventLoop(repository.runMedicineOperation({command, QStringLiteral("stock-paracetamol")}));
}

// The snapshot must hold a medicine, since the first is taken unchecked. One unit at 400 matches
// the selling price registered above, and paying 400 leaves nothing due. The invoice follows the
// key, so key "a" gives INV-a and different keys never share an invoice.
CreateSaleCommand saleOf(const SnapshotPtr& stock, const QString& key) {
  return CreateSaleCommand{.idempotencyKey = key,
                           .invoice = QStringLiteral("INV-") + key,
                           .customer = QStringLiteral("Walk-in"),
                           .items = {{stock->medicines().first().id, 1, 400}},
                           .paidMinor = 400};
}

LedgerCommand rent(const QString& key) {
  return LedgerCommand(
      RecordOperatingExpense{key, QStringLiteral("Rent"), QStringLiteral("December"), 500, DateTime::nowUtc()});
}

// Other exceptions pass through to the caller. A confirmed write records a test failure and still
// returns, because the function needs a value.
ConfirmationState unconfirmed(QFuture<SnapshotPtr> write) {
  try {
    awaitOnEventLoop(std::move(write));
  } catch (const ServerConfirmationException& error) {
    return error.state();
  }
  ADD_FAILURE() << "The write was confirmed.";
  return ConfirmationState::confirmed;
}

QString refusalOf(QFuture<SnapshotPtr> write) {
  try {
    // Prefers the message filed under "permission" and falls back to the whole refusal when there
    // is none.
    awaitOnEventLoop(std::move(write));
  } catch (const BusinessValidationException& refusal) {
    return refusal.errors().value(QStringLiteral("permission")).value_or(refusal.toString());
  } catch (const std::exception& failure) {
    return QString::fromUtf8(failure.what());
  }
  return {};
}

std::int64_t unsettled(SqliteBusinessRepository& repository) {
  std::int64_t count = 0;
  for (const auto& [state, rows] : awaitOnEventLoop(repository.syncSummary())) {
    // Adds up the rows of each state but "accepted": 5 accepted rows with 2 and 1 in two other
    // states give 3.
    if (state != QLatin1String("accepted")) count += rows;
  }
  return count;
}

// Recognises the timer by its traits, as it has no name to search for: running, single-shot and
// precise. The first match wins, so a second timer with the same traits under the session would
// make the answer ambiguous.
const QTimer* expiryTimer(AuthenticatedWorkspaceSession& session) {
  for (const QTimer* timer : session.findChildren<QTimer*>()) {
    if (timer->isActive() && timer->isSingleShot() && timer->timerType() == Qt::PreciseTimer) return timer;
  }
  return nullptr;
}

}  // namespace carvelo::testing
