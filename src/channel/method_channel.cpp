/*
 * Turns method calls into channel messages and reply bytes into outcomes. An outgoing call is
 * encoded and sent through the messenger, and its reply is sorted into a result or an exception
 * before the caller's handler hears of it. An incoming message is decoded and passed to the
 * installed handler with a result object, whose copies share one responder that the first answer
 * uses up.
 */
#include "channel/method_channel.h"

#include <optional>
#include <utility>

namespace carvelo {

// The base class is initialised before the members, so it copies code and message for what()
// before they are moved from.
MethodChannelException::MethodChannelException(Kind kind, std::string code, std::string message, EncodableValue details)
    : std::runtime_error(code + ": " + message),
      kind_(kind),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

class MethodResult::Answer {
 public:
  explicit Answer(BinaryMessenger::Responder respond) : respond_(std::move(respond)) {}
  // Does nothing after an earlier answer, because give() has emptied the responder by then.
  ~Answer() { give(ChannelBytes()); }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  void give(std::optional<ChannelBytes> reply) {
    if (!respond_) return;
    // The responder is emptied before it runs, so a second answer given from inside the call
    // already finds nothing to invoke.
    std::exchange(respond_, nullptr)(std::move(reply));
  }

 private:
  BinaryMessenger::Responder respond_;
};

MethodResult::MethodResult(BinaryMessenger::Responder respond)
    : answer_(std::make_shared<Answer>(std::move(respond))) {}

void MethodResult::success(const EncodableValue& result) {
  answer_->give(standard_method_codec::encodeSuccessEnvelope(result));
}

void MethodResult::error(const std::string& code, const std::string& message, const EncodableValue& details) {
  answer_->give(standard_method_codec::encodeErrorEnvelope(code, message, details));
}

// An empty reply, as opposed to "not handled", which is none at all.
void MethodResult::notImplemented() { answer_->give(ChannelBytes()); }

MethodChannel::MethodChannel(std::shared_ptr<BinaryMessenger> messenger, std::string name)
    : messenger_(std::move(messenger)), name_(std::move(name)) {}

// Aliasing an empty shared_ptr yields a pointer that owns nothing, so dropping messenger_ never
// deletes the borrowed messenger.
MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : MethodChannel(std::shared_ptr<BinaryMessenger>(std::shared_ptr<void>(), &messenger), std::move(name)) {}

namespace {

MethodOutcome outcomeOf(const std::optional<ChannelBytes>& reply, const std::string& channel,
                        const std::string& method) {
  using Kind = MethodChannelException::Kind;
  if (!reply) {
    return MethodChannelException(Kind::noHandler, "channel-error",
                                  "No handler for " + method + " on channel " + channel);
  }
  // This must come before decoding: an envelope has at least its kind byte, so empty bytes would
  // otherwise count as an unreadable reply.
  if (reply->empty()) {
    return MethodChannelException(Kind::notImplemented, "not-implemented", "Method " + method + " is not implemented");
  }
  std::optional<ReplyEnvelope> envelope = standard_method_codec::decodeEnvelope(*reply);
  if (!envelope) return MethodChannelException(Kind::invalidReply, "invalid-reply", "Unreadable reply to " + method);
  if (!envelope->success) {
    return MethodChannelException(Kind::error, std::move(envelope->code), envelope->message.value_or(std::string()),
                                  std::move(envelope->details));
  }
  return std::move(envelope->result);
}

}  // namespace

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 ReplyHandler onReply) const {
  BinaryMessenger::Reply reply;
  if (onReply) {
    // The channel name and method are captured as copies, so the reply can still be reported after
    // this channel object is gone.
    reply = [onReply = std::move(onReply), channel = name_, method](std::optional<ChannelBytes> bytes) {
      onReply(outcomeOf(bytes, channel, method));
    };
  }
  messenger_->send(name_, standard_method_codec::encodeMethodCall({method, arguments}), std::move(reply));
}

void MethodChannel::setMethodCallHandler(Handler handler) {
  if (!handler) {
    messenger_->setHandler(name_, nullptr);
    return;
  }
  // The lambda owns the handler and does not refer to this channel, so destroying the channel does
  // not uninstall it; only an empty handler does that here.
  messenger_->setHandler(
      name_, [handler = std::move(handler)](const ChannelBytes& message, BinaryMessenger::Responder respond) {
        std::optional<MethodCall> call = standard_method_codec::decodeMethodCall(message);
        if (!call) {
          respond(std::nullopt);
          return;
        }
        handler(*call, MethodResult(std::move(respond)));
      });
}

}  // namespace carvelo
