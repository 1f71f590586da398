#include "service/shop_history_load.h"

#include "support/service/https_client.h"

#include <QHash>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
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
        if (!purchase->items.at(i).batchId)
          ids_.insert(step.made.at(made++), after.purchaseLines().at(first + i).batchId);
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

Json pushOperations(ServiceEnvironment& environment, const PushingDevice& device, const std::vector<Json>& operations) {
  thread_local std::unique_ptr<HttpsClient> client;
  if (!client)
    client = std::make_unique<HttpsClient>(environment.port(), environment.certificatePem(),
                                           ServiceEnvironment::kServerName);
  const Json body = {{"deviceId", device.deviceId()}, {"operations", operations}};
  const HttpsAnswer answer =
      client->request("POST", "/v1/shops/" + device.shopId() + "/sync/push", body.dump(), environment.idToken());
  if (answer.status != 200)
    throw std::runtime_error("The push answered " + std::to_string(answer.status) + " " + answer.body);
  return parseJson(answer.body).at("results");
}

namespace {

// Pushes batches one after another beside the till's writes, as a device's
// sync cycle runs beside its counter, and settles each answer on the till.
// The service's clock follows the day of the batch it decides, so the till
// can write the next day while the service still decides the last one.
class Pusher {
 public:
  Pusher(ServiceEnvironment& environment, HostedTill& till, PushingDevice& device, HistoryLoad& load)
      : environment_(environment), till_(till), device_(device), load_(load), thread_([this] { run(); }) {}
  ~Pusher() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The next `count` operations the till journalled, of `day`; the states
  // it moved on from are let go here, off the till's thread.
  void send(int day, std::size_t count, std::vector<SnapshotPtr> retired) {
    std::lock_guard lock(mutex_);
    queue_.push_back({day, count, std::move(retired)});
    changed_.notify_all();
  }
  // Waits until every batch sent is answered and settled; throws what a push threw.
  void drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return (queue_.empty() && !busy_) || error_; });
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !queue_.empty() || ended_; });
      if (queue_.empty() || error_) return;
      Batch batch = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      try {
        batch.retired.clear();
        // Staged as the sync cycle stages: translated from the journal when sent.
        std::vector<Json> operations;
        for (const Json& intent : till_.nextIntents(batch.count)) operations.push_back(device_.operation(intent));
        if (batch.day != day_) environment_.setNow(unixSecondsOf(historyNow(day_ = batch.day)));
        const auto sent = Clock::now();
        const Json results = pushOperations(environment_, device_, operations);
        const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        till_.settle(results);
        lock.lock();
        load_.pushSeconds += seconds;
        load_.operations += static_cast<std::int64_t>(operations.size());
      } catch (...) {
        lock.lock();
        error_ = std::current_exception();
      }
      busy_ = false;
      changed_.notify_all();
    }
  }

  ServiceEnvironment& environment_;
  HostedTill& till_;
  PushingDevice& device_;
  HistoryLoad& load_;
  std::mutex mutex_;
  std::condition_variable changed_;
  struct Batch {
    int day = 0;
    std::size_t count = 0;
    std::vector<SnapshotPtr> retired;
  };
  std::deque<Batch> queue_;
  int day_ = -1;  // the day the service's clock is at, set on this thread only
  bool busy_ = false;
  bool ended_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace

HistoryLoad loadShopHistory(ServiceEnvironment& environment, HostedTill& till, PushingDevice& device,
                            SnapshotScale scale, bool reportProgress) {
  const auto start = Clock::now();
  HistoryLoad load;
  MadeIds ids;
  std::size_t pending = 0;
  std::int64_t reported = 0;
  {
    Pusher pusher(environment, till, device, load);
    int day = -1;
    const auto send = [&] {
      if (pending > 0) pusher.send(day, pending, till.takeRetired());
      pending = 0;
    };
    for (const HistoryStep& step : largeShopHistory(scale)) {
      // A request holds one day's operations, decided on that day; a reversal waits until its expense is settled.
      if (pending == 25 || step.day != day) send();
      if (reversesExpense(step.command)) {
        send();
        pusher.drain();
      }
      if (step.day != day) {
        day = step.day;
        if (reportProgress && load.operations >= reported + 10000) {
          reported = load.operations;
          std::fprintf(stderr, "loaded %lld operations in %.0f s, %.0f s of them pushing\n",
                       static_cast<long long>(load.operations),
                       std::chrono::duration<double>(Clock::now() - start).count(), load.pushSeconds);
        }
      }
      const std::optional<BusinessCommand> command = ids.mapped(step.command, till.snapshot().get());
      if (!command || !till.record(*command, historyNow(day))) {
        ++load.refused;
        continue;
      }
      ids.learn(step, *till.snapshot());
      ++pending;
    }
    send();
    pusher.drain();
  }
  load.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return load;
}

}  // namespace carvelo::bench
