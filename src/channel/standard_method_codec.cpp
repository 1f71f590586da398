/*
 * Frames calls and replies as several codec values back to back in one message. Each message uses
 * a single writer or reader throughout, because alignment counts from the message start and
 * separately encoded parts could not simply be joined. The decoders return either a complete
 * structure or nothing, refusing wrong types and leftover bytes.
 */
#include "channel/standard_method_codec.h"

#include "channel/standard_codec.h"

#include <utility>

namespace carvelo::standard_method_codec {

ChannelBytes encodeMethodCall(const MethodCall& call) {
  ByteWriter writer;
  writer.writeValue(EncodableValue(call.method));
  writer.writeValue(call.arguments);
  return writer.take();
}

std::optional<MethodCall> decodeMethodCall(std::span<const std::uint8_t> message) {
  ByteReader reader(message);
  auto name = reader.readValue();
  if (!name || !name->as<std::string>()) return std::nullopt;
  MethodCall call{*name->as<std::string>(), {}};
  if (!reader.atEnd()) {
    auto arguments = reader.readValue();
    if (!arguments || !reader.atEnd()) return std::nullopt;
    call.arguments = std::move(*arguments);
  }
  return call;
}

ChannelBytes encodeSuccessEnvelope(const EncodableValue& result) {
  ByteWriter writer;
  // The kind is a bare byte, not a codec value, yet it counts for alignment: a double result has
  // its type at offset 1, padding at 2 to 7 and its value from 8.
  writer.writeByte(0);
  writer.writeValue(result);
  return writer.take();
}

ChannelBytes encodeErrorEnvelope(const std::string& code, const std::string& message, const EncodableValue& details) {
  ByteWriter writer;
  writer.writeByte(1);
  writer.writeValue(EncodableValue(code));
  writer.writeValue(EncodableValue(message));
  writer.writeValue(details);
  return writer.take();
}

std::optional<ReplyEnvelope> decodeEnvelope(std::span<const std::uint8_t> reply) {
  ByteReader reader(reply);
  const auto kind = reader.readByte();
  ReplyEnvelope envelope;
  if (kind == 0) {
    auto result = reader.readValue();
    if (!result || !reader.atEnd()) return std::nullopt;
    envelope.result = std::move(*result);
    return envelope;
  }
  // An empty reply has no kind, which equals neither 0 nor 1, so it ends here too.
  if (kind != 1) return std::nullopt;
  auto code = reader.readValue();
  // Each read runs only if the one before succeeded, so details being present proves that code and
  // message are as well.
  auto message = code ? reader.readValue() : std::nullopt;
  auto details = message ? reader.readValue() : std::nullopt;
  if (!details || !code->as<std::string>()) return std::nullopt;
  if (!message->isNull() && !message->as<std::string>()) return std::nullopt;
  // A fourth value is read only to check that it is well formed and ends the message.
  if (!reader.atEnd()) {
    const auto trace = reader.readValue();
    if (!trace || !reader.atEnd()) return std::nullopt;
  }
  envelope.success = false;
  envelope.code = *code->as<std::string>();
  if (const auto* text = message->as<std::string>()) envelope.message = *text;
  envelope.details = std::move(*details);
  return envelope;
}

}  // namespace carvelo::standard_method_codec
