#pragma once

#include "app/notification_channel_client.h"
#include "channel/binary_messenger.h"
#include "channel/encodable_value.h"
#include "channel/method_channel.h"
#include "core/support/json.h"

#include <memory>

namespace carvelo {

// The notification client's view of the host channel: values cross as JSON
// on this side and as the standard codec on the wire.
class HostNotificationChannel : public NotificationChannel {
 public:
  explicit HostNotificationChannel(std::shared_ptr<BinaryMessenger> messenger);

  QFuture<Json> invokeMethod(const QString& method, const Json& arguments) override;

 private:
  MethodChannel channel_;
};

EncodableValue toEncodable(const Json& value);
// FormatError for a map key that is not text (JSON cannot hold it).
Json fromEncodable(const EncodableValue& value);

}  // namespace carvelo
