/*
 * Puts method calls and replies on top of the byte messenger. An incoming message is decoded and
 * passed to the handler with a MethodResult, which encodes the answer; an outgoing call is
 * encoded, and its reply is decoded before the caller hears it. The MethodResult lives only as
 * long as the handler's call, so a handler has to answer before it returns.
 */
#include "portable/method_channel.h"

namespace carvelo::host {

MethodResult::~MethodResult() {
  if (!answered_) NotImplemented();
}

void MethodResult::Answer(const uint8_t* data, size_t size) {
  if (answered_) return;
  // Set before responding, so an answer made from inside `respond_` is ignored.
  answered_ = true;
  respond_(data, size);
}

void MethodResult::Success(const EncodableValue& value) {
  const auto bytes = EncodeSuccessEnvelope(value);
  Answer(bytes.data(), bytes.size());
}

void MethodResult::Error(const std::string& code, const std::string& message) {
  const auto bytes = EncodeErrorEnvelope(code, message);
  Answer(bytes.data(), bytes.size());
}

void MethodResult::NotImplemented() {
  // The pointer must not be null, because null with size 0 is how a message is reported as not
  // handled.
  static const uint8_t kEmpty = 0;
  Answer(&kEmpty, 0);
}

void MethodChannel::SetMethodCallHandler(Handler handler) {
  if (!handler) {
    messenger_.SetMessageHandler(name_, {});
    return;
  }
  messenger_.SetMessageHandler(
      name_, [handler = std::move(handler)](const uint8_t* message, size_t size,
                                            const BinaryMessenger::Responder& respond) {
        const auto call = DecodeMethodCall(message, size);
        if (!call) {
          respond(nullptr, 0);  // not a method call: not handled
          return;
        }
        MethodResult result(respond);
        handler(*call, result);
      });
}

void MethodChannel::InvokeMethod(const std::string& method, const EncodableValue& arguments) {
  messenger_.Send(name_, EncodeMethodCall(MethodCall{method, arguments}), {});
}

void MethodChannel::InvokeMethod(const std::string& method, const EncodableValue& arguments,
                                 ReplyHandler onReply) {
  messenger_.Send(name_, EncodeMethodCall(MethodCall{method, arguments}),
                  [onReply = std::move(onReply)](const uint8_t* data, size_t size) {
                    onReply(DecodeEnvelope(data, size));
                  });
}

}  // namespace carvelo::host
