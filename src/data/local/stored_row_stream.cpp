#include "data/local/stored_row_stream.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace carvelo {
namespace {

// Rows travel in blocks of about this many bytes, a few blocks per lane at
// a time, so the memory in flight stays small whatever the history.
constexpr std::size_t kBlockBytes = 256 * 1024;
constexpr std::size_t kBlocksInFlight = 8;

// One part of the stream: a table, a map, or the point where lane 0 starts
// on the second group. `place` is its position in list order.
struct Part {
  enum class Kind { table, map, start };
  Kind kind;
  const char* name;
  const char* table;
  int lane;
  std::uint64_t place;
  std::optional<std::int64_t> fromRowid;
  std::optional<std::int64_t> toRowid;
  bool ranged() const { return fromRowid || toRowid; }
};

// A block's place in list order: its part, then its position in the part.
std::uint64_t placeOf(const Part& part, std::uint32_t block) { return (part.place << 32) | block; }

struct Block {
  const Part* part = nullptr;  // null for the block that ends a lane
  std::uint64_t sequence = 0;
  std::int64_t startsAt = -1;  // the list position of a continuing part's first record
  std::string bytes;
  std::vector<std::uint32_t> ends;  // of each body, or of each key and value in turn
};

// The failure met first in list order, whichever thread met it. A failure
// before a block's records (the start of the second group, a failed read)
// comes before one inside them.
class FirstFailure {
 public:
  static std::uint64_t before(std::uint64_t sequence) { return sequence * 2; }
  static std::uint64_t within(std::uint64_t sequence) { return sequence * 2 + 1; }
  static std::uint64_t afterAll() { return UINT64_MAX - 1; }

  void note(std::uint64_t place, std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    if (place >= place_) return;
    place_ = place;
    failure_ = std::move(failure);
    limit_.store(place);
  }
  // Nothing at or after this place can be the failure raised.
  bool past(std::uint64_t place) const { return place > limit_.load(); }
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

// The blocks on their way to each lane, and decoded blocks on their way
// back to be filled again: their memory is reused rather than taken anew.
class Hub {
 public:
  explicit Hub(std::size_t lanes) : queues_(lanes), ready_(lanes) {}

  void push(int lane, Block block) {
    std::lock_guard lock(mutex_);
    queues_[static_cast<std::size_t>(lane)].push_back(std::move(block));
    ready_[static_cast<std::size_t>(lane)].notify_one();
  }
  Block pop(int lane) {
    std::unique_lock lock(mutex_);
    auto& queue = queues_[static_cast<std::size_t>(lane)];
    ready_[static_cast<std::size_t>(lane)].wait(lock, [&] { return !queue.empty(); });
    Block block = std::move(queue.front());
    queue.pop_front();
    // Each worker waits for room in lanes of its own.
    space_.notify_all();
    return block;
  }
  // The open lane with the fewest blocks waiting, once one has room; -1
  // when none is open or the caller stopped listening.
  int laneWithRoom(const std::vector<bool>& open) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_) return -1;
      int best = -1;
      bool any = false;
      for (std::size_t lane = 0; lane < queues_.size(); ++lane) {
        if (!open[lane]) continue;
        any = true;
        const std::size_t waiting = queues_[lane].size();
        if (waiting < kBlocksInFlight && (best < 0 || waiting < queues_[static_cast<std::size_t>(best)].size())) {
          best = static_cast<int>(lane);
        }
      }
      if (best >= 0 || !any) return best;
      space_.wait(lock);
    }
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    space_.notify_all();
  }
  void recycle(Block block) {
    std::lock_guard lock(mutex_);
    if (spare_.size() < kBlocksInFlight) spare_.push_back(std::move(block));
  }
  Block spare() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    Block block = std::move(spare_.back());
    spare_.pop_back();
    return block;
  }

 private:
  std::mutex mutex_;
  std::vector<std::deque<Block>> queues_;
  std::vector<std::condition_variable> ready_;
  std::condition_variable space_;
  std::vector<Block> spare_;
  bool stopped_ = false;
};

// Every entry of the ledger maps asked for, each map's in key order. The
// table is read once, row by row as stored, and sorted here: reading it in
// key order instead costs a search of the table for each entry.
class MapEntries {
 public:
  struct Entry {
    std::size_t key;
    std::uint32_t keySize;
    std::uint32_t valueSize;  // the value follows the key
  };

  void read(sqlite::Connection& connection, const std::vector<const char*>& names) {
    names_.assign(names.begin(), names.end());
    maps_.assign(names.size(), {});
    sqlite::Statement rows = connection.prepare("SELECT kind,key,value FROM ledger_map");
    while (rows.step()) {
      const std::string_view kind = rows.columnUtf8View(0);
      const auto named = std::find(names_.begin(), names_.end(), kind);
      if (named == names_.end()) continue;
      const std::string_view key = rows.columnUtf8View(1);
      const std::string_view value = rows.columnUtf8View(2);
      maps_[static_cast<std::size_t>(named - names_.begin())].push_back(
          {bytes_.size(), static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(value.size())});
      bytes_.append(key);
      bytes_.append(value);
    }
    // Keys compare as SQLite's binary collation does: byte by byte, then by length.
    for (auto& entries : maps_) {
      std::sort(entries.begin(), entries.end(), [this](const Entry& a, const Entry& b) { return keyOf(a) < keyOf(b); });
    }
  }
  bool loaded() const { return !names_.empty(); }
  const std::vector<Entry>& of(const char* name) const {
    return maps_[static_cast<std::size_t>(
        std::find_if(names_.begin(), names_.end(), [&](std::string_view n) { return n == name; }) - names_.begin())];
  }
  std::string_view keyOf(const Entry& e) const { return std::string_view(bytes_).substr(e.key, e.keySize); }
  std::string_view valueOf(const Entry& e) const {
    return std::string_view(bytes_).substr(e.key + e.keySize, e.valueSize);
  }

 private:
  std::vector<std::string_view> names_;
  std::vector<std::vector<Entry>> maps_;
  std::string bytes_;
};

// Reads the parts of every lane, one block at a time, to the lane that has
// the fewest waiting; each lane's parts in list order.
class Producer {
 public:
  // Feeds the lanes marked in `own`, each with its parts in `lanes`.
  Producer(sqlite::Connection& connection, Hub& hub, FirstFailure& failures, bool inStoredOrder,
           std::vector<std::vector<const Part*>> lanes, std::vector<bool> own)
      : connection_(connection), hub_(hub), failures_(failures), inStoredOrder_(inStoredOrder), own_(std::move(own)) {
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
      if (!own_[lane]) lanes[lane].clear();
      for (const Part* part : lanes[lane]) {
        if (part->kind == Part::Kind::map) mapNames_.push_back(part->name);
      }
      streams_.push_back(Stream{std::move(lanes[lane])});
    }
  }

  void run() {
    std::vector<bool> open = own_;
    for (int lane; (lane = hub_.laneWithRoom(open)) >= 0;) {
      Stream& stream = streams_[static_cast<std::size_t>(lane)];
      try {
        if (!step(stream, lane)) open[static_cast<std::size_t>(lane)] = false;
      } catch (...) {
        failures_.note(FirstFailure::before(stream.sequence()), std::current_exception());
        stream.rows.reset();
        open[static_cast<std::size_t>(lane)] = false;
      }
    }
    // Every lane hears its end, also when the caller stopped listening.
    for (std::size_t lane = 0; lane < streams_.size(); ++lane) {
      if (own_[lane]) hub_.push(static_cast<int>(lane), Block{});
    }
  }

 private:
  struct Stream {
    std::vector<const Part*> parts;
    std::size_t next = 0;
    const Part* current = nullptr;
    std::optional<sqlite::Statement> rows;
    const std::vector<MapEntries::Entry>* entries = nullptr;
    std::size_t entry = 0;
    std::uint32_t block = 0;
    bool first = true;
    bool previousNull = false;
    std::int64_t previousOrdinal = 0;
    std::string previousId;

    std::uint64_t sequence() const {
      if (current) return placeOf(*current, block);
      return next < parts.size() ? placeOf(*parts[next], 0) : UINT64_MAX / 2;
    }
  };

  // Sends the stream's next block; false once it has nothing more that
  // can matter.
  bool step(Stream& s, int lane) {
    if (!s.current) {
      if (s.next == s.parts.size()) return false;
      s.current = s.parts[s.next++];
      s.block = 0;
      s.first = true;
      if (s.current->kind == Part::Kind::start) {
        if (failures_.past(FirstFailure::before(s.sequence()))) return false;
        Block marker;
        marker.part = s.current;
        marker.sequence = s.sequence();
        s.current = nullptr;
        hub_.push(lane, std::move(marker));
        return true;
      }
      if (s.current->kind == Part::Kind::map) {
        if (!maps_.loaded()) {
          maps_.read(connection_, mapNames_);
          mapsLeft_ = mapNames_.size();
        }
        s.entries = &maps_.of(s.current->name);
        s.entry = 0;
      } else {
        s.rows.emplace(start(*s.current));
      }
    }
    if (failures_.past(FirstFailure::before(s.sequence()))) return false;
    Block block = hub_.spare();
    block.part = s.current;
    block.sequence = s.sequence();
    block.bytes.clear();
    block.ends.clear();
    block.startsAt = -1;
    block.bytes.reserve(kBlockBytes + kBlockBytes / 4);
    bool done = false;
    while (block.bytes.size() < kBlockBytes) {
      if (s.current->kind == Part::Kind::map) {
        if (s.entry == s.entries->size()) {
          done = true;
          break;
        }
        const MapEntries::Entry& e = (*s.entries)[s.entry++];
        block.bytes.append(maps_.keyOf(e));
        block.ends.push_back(static_cast<std::uint32_t>(block.bytes.size()));
        block.bytes.append(maps_.valueOf(e));
      } else {
        if (!s.rows->step()) {
          done = true;
          break;
        }
        if (s.current->ranged()) {
          checkOrdinal(s, block);
        } else if (inStoredOrder_) {
          checkOrder(s);
        }
        block.bytes.append(s.rows->columnUtf8View(2));
      }
      block.ends.push_back(static_cast<std::uint32_t>(block.bytes.size()));
    }
    if (block.ends.empty()) {
      hub_.recycle(std::move(block));
    } else {
      hub_.push(lane, std::move(block));
      ++s.block;
    }
    if (done) {
      // The entries' text goes once the last map is sent.
      if (s.entries && --mapsLeft_ == 0) maps_ = MapEntries();
      s.rows.reset();
      s.entries = nullptr;
      s.current = nullptr;
    }
    return true;
  }

  sqlite::Statement start(const Part& part) {
    const std::string name = part.table;
    if (part.ranged()) {
      sqlite::Statement rows = connection_.prepare(
          ("SELECT ordinal,id,body FROM " + name + " WHERE rowid>=? AND rowid<? ORDER BY rowid").c_str());
      rows.bindInt64(1, part.fromRowid.value_or(INT64_MIN)).bindInt64(2, part.toRowid.value_or(INT64_MAX));
      return rows;
    }
    return connection_.prepare((inStoredOrder_ ? "SELECT ordinal,id,body FROM " + name + " ORDER BY rowid"
                                               : "SELECT ordinal,id,body FROM " + name + " ORDER BY ordinal,id")
                                   .c_str());
  }

  // A part of a list holds the next ordinals in turn: the first part from
  // 0, a continuing one from its first row's, which is its first position.
  void checkOrdinal(Stream& s, Block& block) {
    const sqlite::Statement& rows = *s.rows;
    if (rows.isNull(0)) throw StoredRowStream::OutOfOrder{};
    const std::int64_t ordinal = rows.columnInt64(0);
    if (s.first) {
      if (!s.current->fromRowid && ordinal != 0) throw StoredRowStream::OutOfOrder{};
      if (s.current->fromRowid) block.startsAt = ordinal;
    } else if (ordinal != s.previousOrdinal + 1) {
      throw StoredRowStream::OutOfOrder{};
    }
    s.first = false;
    s.previousOrdinal = ordinal;
  }

  void checkOrder(Stream& s) {
    const sqlite::Statement& rows = *s.rows;
    const bool null = rows.isNull(0);
    const std::int64_t ordinal = null ? 0 : rows.columnInt64(0);
    const std::string_view id = rows.columnUtf8View(1);
    if (!s.first) {
      const bool later = s.previousNull != null
                             ? s.previousNull
                             : (ordinal != s.previousOrdinal ? ordinal > s.previousOrdinal : id > s.previousId);
      if (!later) throw StoredRowStream::OutOfOrder{};
    }
    s.first = false;
    s.previousNull = null;
    s.previousOrdinal = ordinal;
    s.previousId.assign(id);
  }

  sqlite::Connection& connection_;
  Hub& hub_;
  FirstFailure& failures_;
  bool inStoredOrder_;
  std::vector<bool> own_;
  std::vector<Stream> streams_;
  std::vector<const char*> mapNames_;
  std::size_t mapsLeft_ = 0;
  MapEntries maps_;
};

void endLane(int lane, const StoredRowStream::LaneEnd& laneEnd, FirstFailure& failures) {
  if (!laneEnd) return;
  try {
    laneEnd(lane);
  } catch (...) {
    failures.note(FirstFailure::afterAll(), std::current_exception());
  }
}

void decode(const Block& block, int lane, const StoredRowStream::RecordSink& record,
            const StoredRowStream::EntrySink& entry, const StoredRowStream::PositionSink& position,
            FirstFailure& failures) {
  if (failures.past(FirstFailure::within(block.sequence))) return;
  try {
    if (block.startsAt >= 0 && position) position(lane, block.part->name, block.startsAt);
    std::uint32_t start = 0;
    const std::string_view bytes = block.bytes;
    const char* name = block.part->name;
    if (block.part->kind == Part::Kind::map) {
      for (std::size_t i = 0; i + 1 < block.ends.size(); i += 2) {
        entry(lane, name, bytes.substr(start, block.ends[i] - start),
              bytes.substr(block.ends[i], block.ends[i + 1] - block.ends[i]));
        start = block.ends[i + 1];
      }
    } else {
      for (const std::uint32_t end : block.ends) {
        record(lane, name, bytes.substr(start, end - start));
        start = end;
      }
    }
  } catch (...) {
    failures.note(FirstFailure::within(block.sequence), std::current_exception());
  }
}

}  // namespace

void StoredRowStream::read(const std::vector<sqlite::Connection*>& connections, const std::vector<StoredTable>& before,
                           const std::vector<StoredMap>& maps, const std::vector<StoredTable>& after,
                           bool inStoredOrder, const RecordSink& record, const EntrySink& entry,
                           const std::function<void()>& startAfter, const PositionSink& position,
                           const LaneEnd& laneEnd) {
  std::vector<Part> parts;
  for (const StoredTable& t : before) {
    parts.push_back({Part::Kind::table, t.collection, t.table, t.lane, 0, t.fromRowid, t.toRowid});
  }
  for (const StoredMap& m : maps) parts.push_back({Part::Kind::map, m.name, nullptr, m.lane, 0, {}, {}});
  if (!after.empty()) parts.push_back({Part::Kind::start, nullptr, nullptr, 0, 0, {}, {}});
  for (const StoredTable& t : after) {
    parts.push_back({Part::Kind::table, t.collection, t.table, t.lane, 0, t.fromRowid, t.toRowid});
  }
  std::size_t laneCount = 1;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i].place = i;
    laneCount = std::max(laneCount, static_cast<std::size_t>(parts[i].lane) + 1);
  }
  std::vector<std::vector<const Part*>> laneParts(laneCount);
  for (const Part& part : parts) laneParts[static_cast<std::size_t>(part.lane)].push_back(&part);

  FirstFailure failures;
  {
    Hub hub(laneCount);
    // Lane L is read on connection L modulo their number, each connection
    // by a worker of its own.
    const std::size_t readers = std::min(connections.size(), laneCount);
    std::vector<std::unique_ptr<Producer>> producers;
    for (std::size_t reader = 0; reader < readers; ++reader) {
      std::vector<bool> own(laneCount, false);
      for (std::size_t lane = reader; lane < laneCount; lane += readers) own[lane] = true;
      producers.push_back(
          std::make_unique<Producer>(*connections[reader], hub, failures, inStoredOrder, laneParts, std::move(own)));
    }
    std::vector<std::thread> workers;
    std::vector<std::thread> lanes;
    // Every thread is done with the hub, and every worker with its
    // connection, before anything returns; a caller that stops listening
    // early stops the workers first.
    struct Join {
      Hub& hub;
      std::vector<std::thread>& workers;
      std::vector<std::thread>& lanes;
      bool listening = false;
      ~Join() {
        if (!listening) hub.stop();
        for (std::thread& worker : workers) worker.join();
        for (std::thread& lane : lanes) lane.join();
      }
    } join{hub, workers, lanes};
    for (const auto& producer : producers) workers.emplace_back([&producer] { producer->run(); });
    for (std::size_t lane = 1; lane < laneCount; ++lane) {
      lanes.emplace_back([&, lane = static_cast<int>(lane)] {
        for (Block block; (block = hub.pop(lane)).part;) {
          decode(block, lane, record, entry, position, failures);
          hub.recycle(std::move(block));
        }
        endLane(lane, laneEnd, failures);
      });
    }
    for (Block block; (block = hub.pop(0)).part;) {
      if (block.part->kind == Part::Kind::start) {
        try {
          startAfter();
        } catch (...) {
          failures.note(FirstFailure::before(block.sequence), std::current_exception());
        }
        continue;
      }
      decode(block, 0, record, entry, position, failures);
      hub.recycle(std::move(block));
    }
    endLane(0, laneEnd, failures);
    join.listening = true;
  }
  failures.raise();
}

}  // namespace carvelo
