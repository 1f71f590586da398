/*
 * Carries method calls and their answers over a named channel of a BinaryMessenger, with
 * standard_method_codec turning both into bytes. An outgoing call sends its message and settles a
 * future from the reply: no reply, an empty reply, an error envelope and undecodable bytes each
 * become a MethodChannelException of their own kind. An incoming call is decoded and handed to the
 * handler with a MethodResult, which sends back the matching form of reply.
 */
#include "app/method_channel.h"

#include <QPromise>

#include <exception>
#include <utility>

namespace carvelo {

MethodChannelException::MethodChannelException(Kind kind, QString code, QString message,
                                               EncodableValue details)
    : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()),
      kind_(kind),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

MethodResult::MethodResult(BinaryMessenger::Responder respond)
    : respond_(std::make_shared<BinaryMessenger::Responder>(std::move(respond))) {}

void MethodResult::success(const EncodableValue& result) {
  answer(standard_method_codec::encodeSuccessEnvelope(result));
}

void MethodResult::error(const QString& code, const QString& message,
                         const EncodableValue& details) {
  answer(standard_method_codec::encodeErrorEnvelope(code, message, details));
}

// Empty bytes are still a reply, which invokeMethod reads as notImplemented; std::nullopt would
// read as noHandler instead.
void MethodResult::notImplemented() { answer(QByteArray()); }

// Copies of a MethodResult share one responder through the shared_ptr, so an answer given through
// one copy silences the others. The responder is emptied before it is called, so an answer made
// from inside that call finds nothing left to send.
void MethodResult::answer(std::optional<QByteArray> reply) {
  if (!*respond_) return;
  auto respond = std::exchange(*respond_, nullptr);
  respond(std::move(reply));
}

MethodChannel::MethodChannel(std::shared_ptr<BinaryMessenger> messenger, QString name)
    : messenger_(std::move(messenger)), name_(std::move(name)) {}

QFuture<EncodableValue> MethodChannel::invokeMethod(const QString& method,
                                                    const EncodableValue& arguments) const {
  using Kind = MethodChannelException::Kind;
  auto promise = std::make_shared<QPromise<EncodableValue>>();
  promise->start();
  QFuture<EncodableValue> future = promise->future();
  const QString channel = name_;
  const QByteArray message = standard_method_codec::encodeMethodCall({method, arguments});
  messenger_->send(channel, message, [promise, channel, method](std::optional<QByteArray> reply) {
    try {
      // Must come before the isEmpty test, which dereferences the optional.
      if (!reply) {
        throw MethodChannelException(Kind::noHandler, QStringLiteral("channel-error"),
                                     QStringLiteral("No handler for %1 on channel %2")
                                         .arg(method, channel));
      }
      if (reply->isEmpty()) {
        throw MethodChannelException(Kind::notImplemented, QStringLiteral("not-implemented"),
                                     QStringLiteral("Method %1 is not implemented").arg(method));
      }
      standard_method_codec::Envelope envelope;
      try {
        // Only decoding sits in the inner try, so codec errors become invalidReply while an error
        // envelope keeps its own code, message and details.
        envelope = standard_method_codec::decodeEnvelope(*reply);
      } catch (const std::exception&) {
        throw MethodChannelException(Kind::invalidReply, QStringLiteral("invalid-reply"),
                                     QStringLiteral("Unreadable reply to %1").arg(method));
      }
      if (!envelope.success) {
        throw MethodChannelException(Kind::error, envelope.code, envelope.message,
                                     envelope.details);
      }
      promise->addResult(std::move(envelope.result));
    } catch (...) {
      // Every exception from the steps above lands in the future, and finish() then runs on both
      // routes, so a waiting caller is released.
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  return future;
}

void MethodChannel::setMethodCallHandler(Handler handler) {
  if (!handler) {
    messenger_->setHandler(name_, nullptr);
    return;
  }
  messenger_->setHandler(name_, [handler = std::move(handler)](
                                    const QByteArray& message,
                                    BinaryMessenger::Responder respond) {
    MethodCall call;
    try {
      call = standard_method_codec::decodeMethodCall(message);
    } catch (const std::exception&) {
      // An unreadable call is not ours to answer.
      respond(std::nullopt);
      return;
    }
    handler(call, MethodResult(std::move(respond)));
  });
}

}  // namespace carvelo
