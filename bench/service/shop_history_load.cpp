#include "service/shop_history_load.h"

#include "support/service/https_client.h"

#include <QHash>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <variant>

namespace carvelo::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The generator's ids of medicines, batches and sales, as the till's engines made them.
class MadeIds {
 public:
  QString operator()(const QString& id) const { return ids_.value(id, id); }
  std::optional<QString> operator()(const std::optional<QString>& id) const {
    return id ? std::optional<QString>((*this)(*id)) : std::nullopt;
  }

  // The command in the till's ids; nothing when it can no longer apply.
  std::optional<BusinessCommand> mapped(BusinessCommand command, const DashboardSnapshot* snapshot) const {
    if (auto* sale = std::get_if<CreateSaleCommand>(&command)) {
      for (SaleItem& item : sale->items) item.medicineId = (*this)(item.medicineId);
    } else if (auto* purchase = std::get_if<CreatePurchaseCommand>(&command)) {
      for (PurchaseItem& item : purchase->items) {
        item.medicineId = (*this)(item.medicineId);
        item.batchId = (*this)(item.batchId);
      }
    } else if (auto* adjustment = std::get_if<AdjustStockCommand>(&command)) {
      adjustment->batchId = (*this)(adjustment->batchId);
      // The engines may have sold another lot of the same expiry: a count out takes at most what is left.
      const auto position = snapshot ? snapshot->index().batchIds().first(adjustment->batchId) : std::nullopt;
      if (!position) return std::nullopt;
      const std::int64_t held = snapshot->batches().at(*position).quantity;
      if (adjustment->quantityChange < 0) adjustment->quantityChange = std::max(adjustment->quantityChange, -held);
      if (adjustment->quantityChange == 0) return std::nullopt;
    } else if (auto* ledger = std::get_if<LedgerCommand>(&command)) {
      if (auto* reminder = std::get_if<SetReminderStatus>(ledger)) reminder->saleId = (*this)(reminder->saleId);
    }
    return command;
  }

  // Learns the till's ids of what the step made.
  void learn(const HistoryStep& step, const DashboardSnapshot& after) {
    if (step.made.isEmpty()) return;
    if (std::holds_alternative<RegisterMedicineCommand>(step.command)) {
      ids_.insert(step.made.at(0), after.medicines().last().id);
      ids_.insert(step.made.at(1), after.batches().last().id);
    } else if (const auto* purchase = std::get_if<CreatePurchaseCommand>(&step.command)) {
      const qsizetype first = after.purchaseLines().size() - purchase->items.size();
      qsizetype made = 0;
      for (qsizetype i = 0; i < purchase->items.size(); ++i) {
        if (!purchase->items.at(i).batchId) ids_.insert(step.made.at(made++), after.purchaseLines().at(first + i).batchId);
      }
    } else if (std::holds_alternative<CreateSaleCommand>(step.command)) {
      ids_.insert(step.made.at(0), after.sales().last().id);
    }
  }

 private:
  QHash<QString, QString> ids_;
};

bool reversesExpense(const BusinessCommand& command) {
  const auto* ledger = std::get_if<LedgerCommand>(&command);
  return ledger && std::holds_alternative<ReverseOperatingExpense>(*ledger);
}

}  // namespace

DateTime historyNow(int day) {
  const DateTime first = largeSnapshotReferenceDate().addDays(-(kLargeSnapshotDays - 1)).addDays(day);
  return DateTime::utc(first.year(), first.month(), first.day(), 6);
}

std::int64_t unixSecondsOf(const DateTime& utc) { return utc.fieldMicros() / 1'000'000; }

Json pushOperations(ServiceEnvironment& environment, const std::vector<Json>& operations) {
  thread_local std::unique_ptr<HttpsClient> client;
  if (!client)
    client = std::make_unique<HttpsClient>(environment.port(), environment.certificatePem(),
                                           ServiceEnvironment::kServerName);
  const Json body = {{"deviceId", environment.deviceId()}, {"operations", operations}};
  const HttpsAnswer answer = client->request("POST", environment.shopPath() + "sync/push", body.dump(),
                                             environment.idToken());
  if (answer.status != 200) throw std::runtime_error("The push answered " + std::to_string(answer.status) + " " + answer.body);
  return parseJson(answer.body).at("results");
}

HistoryLoad loadShopHistory(ServiceEnvironment& environment, HostedTill& till, SnapshotScale scale) {
  const auto start = Clock::now();
  HistoryLoad load;
  MadeIds ids;
  std::vector<Json> pending;
  const auto flush = [&] {
    if (pending.empty()) return;
    const auto sent = Clock::now();
    const Json results = pushOperations(environment, pending);
    load.pushSeconds += std::chrono::duration<double>(Clock::now() - sent).count();
    till.settle(results);
    load.operations += static_cast<std::int64_t>(pending.size());
    pending.clear();
    if (load.operations / 10000 != (load.operations - static_cast<std::int64_t>(results.size())) / 10000) {
      std::fprintf(stderr, "loaded %lld operations in %.0f s, %.0f s of them pushing\n",
                   static_cast<long long>(load.operations),
                   std::chrono::duration<double>(Clock::now() - start).count(), load.pushSeconds);
    }
  };
  int day = -1;
  for (const HistoryStep& step : largeShopHistory(scale)) {
    if (step.day != day || pending.size() == 25 || reversesExpense(step.command)) flush();
    if (step.day != day) {
      day = step.day;
      environment.setNow(unixSecondsOf(historyNow(day)));
    }
    const std::optional<BusinessCommand> command = ids.mapped(step.command, till.snapshot().get());
    std::optional<Json> operation;
    if (command) operation = till.write(*command, historyNow(day));
    if (!operation) {
      ++load.refused;
      continue;
    }
    ids.learn(step, *till.snapshot());
    pending.push_back(std::move(*operation));
  }
  flush();
  load.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return load;
}

}  // namespace carvelo::bench
