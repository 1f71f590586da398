#pragma once

#include "channel/binary_messenger.h"

#include <QFuture>
#include <QString>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace carvelo {

// The host did not answer a call within its time limit.
class HostAnswerTimeout : public std::runtime_error {
 public:
  explicit HostAnswerTimeout(const QString& method);
};

// Whether the host program's window is the foreground window. The call goes
// straight to the desktop-integration channel, not through the serial queue
// of the notification calls: a notification call that is slow to finish
// must never make the window count as hidden. A null answer reads as false.
// Fails with the channel's MethodChannelException, with HostAnswerTimeout
// when no answer came within `limit` (a later answer is then ignored), and
// with a FormatError for an answer that is neither a boolean nor null.
// Called on the UI thread, whose event loop runs the time limit.
QFuture<bool> askWorkspaceForeground(std::shared_ptr<BinaryMessenger> messenger, std::chrono::milliseconds limit);

}  // namespace carvelo
