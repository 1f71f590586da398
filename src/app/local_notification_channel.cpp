/*
 * Carries notification calls to the host by converting JSON arguments to codec values and the
 * reply back to JSON. Both conversions recurse through lists and maps, so nested values keep their
 * shape.
 */
#include "app/local_notification_channel.h"

#include "app/method_call_future.h"
#include "channel/channel_names.h"
#include "core/support/errors.h"

#include <utility>

namespace carvelo {

HostNotificationChannel::HostNotificationChannel(std::shared_ptr<BinaryMessenger> messenger)
    : channel_(std::move(messenger), kLocalNotificationsChannel) {}

QFuture<Json> HostNotificationChannel::invokeMethod(const QString& method, const Json& arguments) {
  // A failed call skips the conversion and passes its exception on; a FormatError thrown while
  // converting fails the returned future in the same way.
  return invokeMethodAsFuture(channel_, toStd(method), toEncodable(arguments))
      .then(QtFuture::Launch::Sync, [](const EncodableValue& reply) { return fromEncodable(reply); });
}

EncodableValue toEncodable(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return EncodableValue::fromInt(value.get<std::int64_t>());
    // The JSON library parses a non-negative integer as unsigned, so 5 read from text arrives here
    // and -5 in the case above. Both must end as the same kind of host integer.
    case Json::value_t::number_unsigned:
      return EncodableValue::fromInt(static_cast<std::int64_t>(value.get<std::uint64_t>()));
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::array: {
      EncodableList list;
      for (const Json& item : value) list.push_back(toEncodable(item));
      return list;
    }
    case Json::value_t::object: {
      EncodableMap map;
      for (const auto& [key, item] : value.items()) {
        map.emplace_back(EncodableValue(key), toEncodable(item));
      }
      return map;
    }
    // Null lands here, as do the JSON kinds without a case, and becomes a default-constructed
    // value.
    default:
      return {};
  }
}

Json fromEncodable(const EncodableValue& value) {
  if (const auto* flag = value.as<bool>()) return *flag;
  if (const auto number = value.toInt()) return *number;
  if (const auto* real = value.as<double>()) return *real;
  if (const auto* text = value.as<std::string>()) return *text;
  if (const auto* list = value.as<EncodableList>()) {
    Json array = Json::array();
    for (const EncodableValue& item : *list) array.push_back(fromEncodable(item));
    return array;
  }
  if (const auto* map = value.as<EncodableMap>()) {
    Json object = Json::object();
    for (const auto& [key, item] : *map) {
      const auto* name = key.as<std::string>();
      if (!name) throw FormatError(QStringLiteral("A host reply map key is not text"));
      // Assignment by name means that a key repeated in the reply keeps its last value.
      object[*name] = fromEncodable(item);
    }
    return object;
  }
  // Null and any kind not tested above become JSON null instead of an error.
  return nullptr;
}

}  // namespace carvelo
