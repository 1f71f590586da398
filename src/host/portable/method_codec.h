#pragma once

#include "portable/encodable_value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace carvelo::host {

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

// A decoded reply envelope: a success value or an error.
struct MethodReply {
  bool success = true;
  EncodableValue value;  // the success value
  std::string errorCode;
  std::optional<std::string> errorMessage;
  EncodableValue errorDetails;
};

// The standard method codec: a call is the method name followed by the
// arguments; a success envelope is 0 and the value; an error envelope is 1,
// the code, the message and the details.
std::vector<uint8_t> EncodeMethodCall(const MethodCall& call);
std::optional<MethodCall> DecodeMethodCall(const uint8_t* data, size_t size);
std::vector<uint8_t> EncodeSuccessEnvelope(const EncodableValue& value = {});
std::vector<uint8_t> EncodeErrorEnvelope(const std::string& code, const std::string& message,
                                         const EncodableValue& details = {});
std::optional<MethodReply> DecodeEnvelope(const uint8_t* data, size_t size);

}  // namespace carvelo::host
