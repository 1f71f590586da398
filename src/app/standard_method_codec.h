#pragma once

#include "app/encodable_value.h"

#include <QByteArray>
#include <QString>

namespace carvelo {

// The standard message codec of the host channel: type byte, then the value
// in little-endian order; sizes below 254 in one byte, else 254 and two bytes
// or 255 and four; a double is aligned to 8 bytes from the message start.
// Only null, booleans, 32- and 64-bit integers, doubles, texts (UTF-8), lists
// and maps are spoken; anything else is refused with a FormatError.
namespace standard_codec {

QByteArray encode(const EncodableValue& value);
// The whole message must be one value.
EncodableValue decode(const QByteArray& message);

}  // namespace standard_codec

struct MethodCall {
  QString method;
  EncodableValue arguments;
};

// A method call is its name followed by its arguments; a reply envelope is
// 0 and the result, or 1, the error code, message and details.
namespace standard_method_codec {

QByteArray encodeMethodCall(const MethodCall& call);
MethodCall decodeMethodCall(const QByteArray& message);

QByteArray encodeSuccessEnvelope(const EncodableValue& result);
QByteArray encodeErrorEnvelope(const QString& code, const QString& message,
                               const EncodableValue& details = {});

struct Envelope {
  bool success = true;
  EncodableValue result;  // success only
  QString code;           // error only
  QString message;
  EncodableValue details;
};
Envelope decodeEnvelope(const QByteArray& reply);

}  // namespace standard_method_codec

}  // namespace carvelo
