#include "data/local/stored_row_stream.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace carvelo {
namespace {

// Rows travel in blocks of about this many bytes, a few blocks at a time,
// so the memory in flight stays small whatever the history.
constexpr std::size_t kBlockBytes = 256 * 1024;
constexpr std::size_t kBlocksInFlight = 8;

struct Block {
  const char* name = nullptr;
  bool entries = false;  // map entries: `ends` holds key and value ends in turn
  int lane = 0;
  bool after = false;  // of a table in the second group
  std::uint64_t sequence = 0;  // place in reading order
  std::string bytes;
  std::vector<std::uint32_t> ends;
  bool last = false;
  std::exception_ptr failure;
};

class Channel {
 public:
  // False when the reader stopped listening.
  bool push(Block block) {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [this] { return blocks_.size() < kBlocksInFlight || stopped_; });
    if (stopped_) return false;
    blocks_.push_back(std::move(block));
    ready_.notify_one();
    return true;
  }
  Block pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !blocks_.empty(); });
    Block block = std::move(blocks_.front());
    blocks_.pop_front();
    space_.notify_one();
    return block;
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    space_.notify_all();
  }
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable space_;
  std::deque<Block> blocks_;
  bool stopped_ = false;
};

// Fills blocks from one query; false when the reader stopped listening.
class Producer {
 public:
  explicit Producer(Channel& channel) : channel_(channel) {}

  bool table(sqlite::Connection& connection, const StoredTable& table, bool inStoredOrder, bool after) {
    const std::string name = table.table;
    sqlite::Statement rows = connection.prepare(
        (inStoredOrder ? "SELECT ordinal,id,body FROM " + name + " ORDER BY rowid"
                       : "SELECT ordinal,id,body FROM " + name + " ORDER BY ordinal,id")
            .c_str());
    lane_ = table.lane;
    after_ = after;
    Block block = fresh(table.collection, false);
    bool first = true;
    bool previousNull = false;
    std::int64_t previousOrdinal = 0;
    std::string previousId;
    while (rows.step()) {
      if (inStoredOrder) {
        const bool null = rows.isNull(0);
        const std::int64_t ordinal = null ? 0 : rows.columnInt64(0);
        const std::string_view id = rows.columnUtf8View(1);
        if (!first) {
          const bool later = previousNull != null ? previousNull
                                                  : (ordinal != previousOrdinal ? ordinal > previousOrdinal
                                                                                : id > previousId);
          if (!later) throw StoredRowStream::OutOfOrder{};
        }
        first = false;
        previousNull = null;
        previousOrdinal = ordinal;
        previousId.assign(id);
      }
      block.bytes.append(rows.columnUtf8View(2));
      block.ends.push_back(static_cast<std::uint32_t>(block.bytes.size()));
      if (block.bytes.size() >= kBlockBytes && !send(block, table.collection, false)) return false;
    }
    return block.ends.empty() || send(block, table.collection, false);
  }

  bool map(sqlite::Statement& entries, const char* name) {
    entries.reset();
    entries.bindUtf8(1, name);
    lane_ = 0;
    after_ = false;
    Block block = fresh(name, true);
    while (entries.step()) {
      block.bytes.append(entries.columnUtf8View(0));
      block.ends.push_back(static_cast<std::uint32_t>(block.bytes.size()));
      block.bytes.append(entries.columnUtf8View(1));
      block.ends.push_back(static_cast<std::uint32_t>(block.bytes.size()));
      if (block.bytes.size() >= kBlockBytes && !send(block, name, true)) return false;
    }
    return block.ends.empty() || send(block, name, true);
  }

  // The block that ends the stream, with the reader's failure if any.
  Block last(std::exception_ptr failure) {
    Block end;
    end.last = true;
    end.failure = std::move(failure);
    end.sequence = sequence_++;
    return end;
  }

 private:
  Block fresh(const char* name, bool entries) {
    Block block{name, entries};
    block.lane = lane_;
    block.after = after_;
    block.sequence = sequence_++;
    return block;
  }

  bool send(Block& block, const char* name, bool entries) {
    const bool sent = channel_.push(std::move(block));
    block = fresh(name, entries);
    return sent;
  }

  Channel& channel_;
  int lane_ = 0;
  bool after_ = false;
  std::uint64_t sequence_ = 0;
};

// The failure met first in reading order, whichever thread met it. A
// failure before a block's records (the start of the second group) comes
// before one inside them.
class FirstFailure {
 public:
  static std::uint64_t before(const Block& block) { return block.sequence * 2; }
  static std::uint64_t within(const Block& block) { return block.sequence * 2 + 1; }

  void note(std::uint64_t place, std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    if (place >= place_) return;
    place_ = place;
    failure_ = std::move(failure);
    limit_.store(place);
  }
  // Blocks past a failure need no decoding.
  bool past(const Block& block) const { return within(block) > limit_.load(); }
  void raise() {
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::mutex mutex_;
  std::uint64_t place_ = UINT64_MAX;
  std::exception_ptr failure_;
  std::atomic<std::uint64_t> limit_{UINT64_MAX};
};

void decode(const Block& block, int lane, const StoredRowStream::RecordSink& record,
            const StoredRowStream::EntrySink& entry, FirstFailure& failures) {
  if (failures.past(block)) return;
  try {
    std::uint32_t start = 0;
    const std::string_view bytes = block.bytes;
    if (block.entries) {
      for (std::size_t i = 0; i + 1 < block.ends.size(); i += 2) {
        entry(block.name, bytes.substr(start, block.ends[i] - start),
              bytes.substr(block.ends[i], block.ends[i + 1] - block.ends[i]));
        start = block.ends[i + 1];
      }
    } else {
      for (const std::uint32_t end : block.ends) {
        record(lane, block.name, bytes.substr(start, end - start));
        start = end;
      }
    }
  } catch (...) {
    failures.note(FirstFailure::within(block), std::current_exception());
  }
}

}  // namespace

void StoredRowStream::read(sqlite::Connection& connection, const std::vector<StoredTable>& before,
                           const std::vector<const char*>& maps, const std::vector<StoredTable>& after,
                           bool inStoredOrder, const RecordSink& record, const EntrySink& entry,
                           const std::function<void()>& startAfter) {
  Channel channel;
  Producer producer(channel);
  std::thread worker([&] {
    std::exception_ptr failure;
    try {
      bool going = true;
      for (const StoredTable& table : before) going = going && producer.table(connection, table, inStoredOrder, false);
      sqlite::Statement entries = connection.prepare("SELECT key,value FROM ledger_map WHERE kind=? ORDER BY key");
      for (const char* name : maps) going = going && producer.map(entries, name);
      for (const StoredTable& table : after) going = going && producer.table(connection, table, inStoredOrder, true);
    } catch (...) {
      failure = std::current_exception();
    }
    channel.push(producer.last(failure));
  });

  FirstFailure failures;
  int laneCount = 1;
  for (const StoredTable& table : after) laneCount = std::max(laneCount, table.lane + 1);
  std::vector<std::unique_ptr<Channel>> laneChannels;
  std::vector<std::thread> lanes;
  for (int lane = 1; lane < laneCount; ++lane) {
    laneChannels.push_back(std::make_unique<Channel>());
    lanes.emplace_back([&, lane, &own = *laneChannels.back()] {
      for (;;) {
        Block block = own.pop();
        if (block.last) return;
        decode(block, lane, record, entry, failures);
      }
    });
  }
  // Every thread is done with its channel, and the worker with the
  // connection, before anything returns.
  struct Join {
    Channel& channel;
    std::thread& worker;
    std::vector<std::unique_ptr<Channel>>& laneChannels;
    std::vector<std::thread>& lanes;
    ~Join() {
      for (auto& own : laneChannels) {
        Block end;
        end.last = true;
        own->push(std::move(end));
      }
      for (std::thread& lane : lanes) lane.join();
      channel.stop();
      worker.join();
    }
  };

  {
    Join join{channel, worker, laneChannels, lanes};
    bool started = false;
    for (;;) {
      Block block = channel.pop();
      if (block.last) {
        if (block.failure) failures.note(FirstFailure::before(block), block.failure);
        break;
      }
      if (block.after && !started) {
        started = true;
        try {
          startAfter();
        } catch (...) {
          failures.note(FirstFailure::before(block), std::current_exception());
        }
      }
      if (block.lane == 0) {
        decode(block, 0, record, entry, failures);
      } else if (!failures.past(block)) {
        laneChannels.at(static_cast<std::size_t>(block.lane - 1))->push(std::move(block));
      }
    }
  }
  failures.raise();
}

}  // namespace carvelo
