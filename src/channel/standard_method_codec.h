#pragma once

#include "channel/channel_bytes.h"
#include "channel/encodable_value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace carvelo {

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

// A decoded reply envelope: a success's result, or an error's code,
// message (absent when the other side sent null) and details.
struct ReplyEnvelope {
  bool success = true;
  EncodableValue result;
  std::string code;
  std::optional<std::string> message;
  EncodableValue details;
};

// The standard method codec: a call is its method name followed by its
// arguments (a call without them has null arguments); a success envelope is
// 0 and the result, an error envelope 1, the code, the message and the
// details, and maybe a stack trace, which carries nothing for us.
namespace standard_method_codec {

ChannelBytes encodeMethodCall(const MethodCall& call);
std::optional<MethodCall> decodeMethodCall(std::span<const std::uint8_t> message);

ChannelBytes encodeSuccessEnvelope(const EncodableValue& result = {});
ChannelBytes encodeErrorEnvelope(const std::string& code, const std::string& message,
                                 const EncodableValue& details = {});
std::optional<ReplyEnvelope> decodeEnvelope(std::span<const std::uint8_t> reply);

}  // namespace standard_method_codec

}  // namespace carvelo
