#pragma once

#include "channel/encodable_value.h"
#include "channel/method_channel.h"

#include <QFuture>

#include <string>

namespace carvelo {

// Calls `method` over `channel`; the future completes with the result or
// fails with the channel's MethodChannelException.
QFuture<EncodableValue> invokeMethodAsFuture(const MethodChannel& channel, const std::string& method,
                                             const EncodableValue& arguments = {});

}  // namespace carvelo
