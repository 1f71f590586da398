#pragma once

#include "data/local/sqlite.h"

#include <functional>
#include <optional>
#include <vector>

namespace carvelo {

// Connections of their own that read a workspace file in exactly the state
// another connection's transaction sees, so that one long read can run on
// several connections side by side.
//
// In WAL mode a reader's state is fixed by its first read, and the file
// moves on only by a commit, which needs the write lock. Connections whose
// first reads all happen while the write lock is held, by a `WriteLockGate`
// or by the transaction itself, therefore all see the same state: the last
// one committed.
class WriteLockGate {
 public:
  // Takes the write lock of the file `connection` reads, on a connection of
  // its own and without waiting; nothing when a writer holds it or the file
  // may only be read. A read that starts while it is held sees the last
  // committed state, and no commit comes until it is released.
  static std::optional<WriteLockGate> tryTake(sqlite::Connection& connection);

  WriteLockGate(WriteLockGate&&) noexcept = default;
  WriteLockGate& operator=(WriteLockGate&&) noexcept = default;
  ~WriteLockGate();

 private:
  explicit WriteLockGate(sqlite::Connection connection) : connection_(std::move(connection)) {}
  sqlite::Connection connection_;
};

// `count` connections to the file `connection` reads, each only to read, by
// one thread, inside a transaction that has made its first read. They see
// the state `connection` sees only while the write lock is held since
// before that connection's first read; the caller makes sure it is.
std::vector<sqlite::Connection> openSameStateReaders(sqlite::Connection& connection, std::size_t count);

// Test seam: runs after each reader's first read, the write lock still
// held. An empty function removes the hook.
void setSameStateReaderHookForTesting(std::function<void()> hook);

}  // namespace carvelo
