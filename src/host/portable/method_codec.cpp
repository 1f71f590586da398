/*
 * Builds and reads the bytes of method calls and reply envelopes with ByteWriter and ByteReader.
 * The decoders read the parts in the order the encoders write them and give nullopt for missing,
 * mistyped or leftover data, so a caller never gets a half-read message.
 */
#include "portable/method_codec.h"

#include "portable/standard_codec.h"

namespace carvelo::host {

std::vector<uint8_t> EncodeMethodCall(const MethodCall& call) {
  ByteWriter writer;
  writer.WriteValue(EncodableValue(call.method));
  writer.WriteValue(call.arguments);
  return writer.Take();
}

std::optional<MethodCall> DecodeMethodCall(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return std::nullopt;
  ByteReader reader(data, size);
  auto name = reader.ReadValue();
  if (!name || name->As<std::string>() == nullptr) return std::nullopt;
  MethodCall call{*name->As<std::string>(), {}};
  // A message that ends after the name is accepted as a call with null arguments.
  if (!reader.AtEnd()) {
    auto arguments = reader.ReadValue();
    if (!arguments || !reader.AtEnd()) return std::nullopt;
    call.arguments = std::move(*arguments);
  }
  return call;
}

std::vector<uint8_t> EncodeSuccessEnvelope(const EncodableValue& value) {
  ByteWriter writer;
  // A success value of true becomes the two bytes 0 and 1: the envelope kind, then the tag for
  // true.
  writer.WriteByte(0);
  writer.WriteValue(value);
  return writer.Take();
}

std::vector<uint8_t> EncodeErrorEnvelope(const std::string& code, const std::string& message,
                                         const EncodableValue& details) {
  ByteWriter writer;
  writer.WriteByte(1);
  writer.WriteValue(EncodableValue(code));
  writer.WriteValue(EncodableValue(message));
  writer.WriteValue(details);
  return writer.Take();
}

std::optional<MethodReply> DecodeEnvelope(const uint8_t* data, size_t size) {
  // An empty reply, which stands for "not implemented", ends here just like no reply at all.
  if (data == nullptr || size == 0) return std::nullopt;
  ByteReader reader(data, size);
  const auto kind = reader.ReadByte();
  MethodReply reply;
  if (kind == 0) {
    auto value = reader.ReadValue();
    if (!value || !reader.AtEnd()) return std::nullopt;
    reply.value = std::move(*value);
    return reply;
  }
  if (kind != 1) return std::nullopt;
  auto code = reader.ReadValue();
  // Each read depends on the one before it, so testing `details` alone proves that all three are
  // there.
  auto message = code ? reader.ReadValue() : std::nullopt;
  auto details = message ? reader.ReadValue() : std::nullopt;
  if (!details || code->As<std::string>() == nullptr) return std::nullopt;
  // The message may be null, which leaves `errorMessage` unset; the code must be a string.
  if (!message->IsNull() && message->As<std::string>() == nullptr) return std::nullopt;
  // A trailing stack trace (as the engine's own errors carry) is allowed.
  if (!reader.AtEnd()) {
    // The trace is read only to find where the envelope ends, then dropped.
    auto trace = reader.ReadValue();
    if (!trace || !reader.AtEnd()) return std::nullopt;
  }
  reply.success = false;
  reply.errorCode = *code->As<std::string>();
  if (const auto* text = message->As<std::string>()) reply.errorMessage = *text;
  reply.errorDetails = std::move(*details);
  return reply;
}

}  // namespace carvelo::host
