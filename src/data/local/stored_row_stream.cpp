#include "data/local/stored_row_stream.h"

#include <atomic>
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

  bool table(sqlite::Connection& connection, const StoredTable& table, bool inStoredOrder) {
    const std::string name = table.table;
    sqlite::Statement rows = connection.prepare(
        (inStoredOrder ? "SELECT ordinal,id,body FROM " + name + " ORDER BY rowid"
                       : "SELECT ordinal,id,body FROM " + name + " ORDER BY ordinal,id")
            .c_str());
    Block block{table.collection};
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
    Block block{name, true};
    while (entries.step()) {
      block.bytes.append(entries.columnUtf8View(0));
      block.ends.push_back(static_cast<std::uint32_t>(block.bytes.size()));
      block.bytes.append(entries.columnUtf8View(1));
      block.ends.push_back(static_cast<std::uint32_t>(block.bytes.size()));
      if (block.bytes.size() >= kBlockBytes && !send(block, name, true)) return false;
    }
    return block.ends.empty() || send(block, name, true);
  }

 private:
  bool send(Block& block, const char* name, bool entries) {
    const bool sent = channel_.push(std::move(block));
    block = Block{name, entries};
    return sent;
  }

  Channel& channel_;
};

}  // namespace

void StoredRowStream::read(sqlite::Connection& connection, const std::vector<StoredTable>& before,
                           const std::vector<const char*>& maps, const std::vector<StoredTable>& after,
                           bool inStoredOrder, const RecordSink& record, const EntrySink& entry) {
  Channel channel;
  std::thread worker([&] {
    Block end;
    end.last = true;
    try {
      Producer producer(channel);
      bool going = true;
      for (const StoredTable& table : before) going = going && producer.table(connection, table, inStoredOrder);
      sqlite::Statement entries = connection.prepare("SELECT key,value FROM ledger_map WHERE kind=? ORDER BY key");
      for (const char* name : maps) going = going && producer.map(entries, name);
      for (const StoredTable& table : after) going = going && producer.table(connection, table, inStoredOrder);
    } catch (...) {
      end.failure = std::current_exception();
    }
    channel.push(std::move(end));
  });
  // The worker must be done with the connection before anything returns.
  struct Join {
    Channel& channel;
    std::thread& worker;
    ~Join() {
      channel.stop();
      worker.join();
    }
  } join{channel, worker};

  for (;;) {
    Block block = channel.pop();
    if (block.last) {
      if (block.failure) std::rethrow_exception(block.failure);
      return;
    }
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
        record(block.name, bytes.substr(start, end - start));
        start = end;
      }
    }
  }
}

}  // namespace carvelo
