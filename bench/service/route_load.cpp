/*
 * Sends HTTPS requests from one thread per connection and reduces the measured times to
 * percentiles and a rate. The threads meet at one barrier once each has tried to connect, and at a
 * second one after merging its own latencies into the shared vectors under the mutex. The calling
 * thread joins in both barriers, so its clock reading covers the load without the connecting. It
 * builds the result after joining the threads, when the shared data needs no lock.
 */
#include "service/route_load.h"

#include "support/latency_percentile.h"
#include "support/service/https_client.h"

#include <algorithm>
#include <barrier>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace carvelo::bench {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

LoadResult runLoad(std::uint16_t port, const std::string& certificatePem, const std::string& serverName,
                   const std::string& bearerToken, const std::vector<LoadRequest>& requests, int connections,
                   int perConnection, double ratePerConnection) {
  std::vector<std::vector<double>> latencies(requests.size());  // per request kind, in ms
  std::mutex mutex;
  std::string failure;
  Clock::time_point start;  // when the last connection is open
  // The completion step runs before any waiter is released, so every thread sees `start` already
  // set. The extra place is the calling thread's.
  std::barrier opened(connections + 1, [&start]() noexcept { start = Clock::now(); });
  std::barrier finished(connections + 1);
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      std::vector<std::vector<double>> own(requests.size());
      std::unique_ptr<HttpsClient> client;
      try {
        client = std::make_unique<HttpsClient>(port, certificatePem, serverName);
      } catch (const std::exception& error) {
        std::lock_guard lock(mutex);
        if (failure.empty()) failure = error.what();
      }
      // A thread that failed to connect still arrives here and at `finished`; without it the
      // others would wait forever.
      opened.arrive_and_wait();
      for (int i = 0; client && i < perConnection; ++i) {
        const std::size_t kind = static_cast<std::size_t>(c + i) % requests.size();
        const LoadRequest& request = requests[kind];
        Clock::time_point sent = Clock::now();
        if (ratePerConnection > 0) {
          // With 50 connections at 40 a second each, connection 25 is due at 12.5 ms, then 37.5
          // ms. A time already past makes the sleep return at once, so a late connection catches
          // up.
          const double offset = (i + static_cast<double>(c) / connections) / ratePerConnection;
          sent = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(offset));
          std::this_thread::sleep_until(sent);
        }
        try {
          const HttpsAnswer answer = client->request(request.method, request.target, request.body, bearerToken);
          // Recorded before the status is looked at, so an answer other than 200 still counts in
          // the percentiles; an exception leaves no sample and ends this connection's requests.
          own[kind].push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
          if (answer.status != 200) {
            std::lock_guard lock(mutex);
            if (failure.empty())
              failure = request.name + " answered " + std::to_string(answer.status) + " " + answer.body;
          }
        } catch (const std::exception& error) {
          std::lock_guard lock(mutex);
          if (failure.empty()) failure = request.name + ": " + error.what();
          break;
        }
      }
      {
        std::lock_guard lock(mutex);
        for (std::size_t k = 0; k < own.size(); ++k)
          latencies[k].insert(latencies[k].end(), own[k].begin(), own[k].end());
      }
      finished.arrive_and_wait();
    });
  }
  opened.arrive_and_wait();
  finished.arrive_and_wait();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (std::thread& thread : threads) thread.join();

  LoadResult result;
  result.failure = failure;
  std::vector<double> all;
  for (std::size_t k = 0; k < requests.size(); ++k) {
    result.routes.push_back({requests[k].name, percentileOf(latencies[k], 0.50), percentileOf(latencies[k], 0.95)});
    all.insert(all.end(), latencies[k].begin(), latencies[k].end());
  }
  result.requests = static_cast<std::int64_t>(all.size());
  result.p50Ms = percentileOf(all, 0.50);
  result.p95Ms = percentileOf(all, 0.95);
  result.requestsPerSecond = seconds > 0 ? static_cast<double>(all.size()) / seconds : 0;
  return result;
}

}  // namespace carvelo::bench
