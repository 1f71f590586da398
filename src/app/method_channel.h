#pragma once

#include "app/binary_messenger.h"
#include "app/standard_method_codec.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace carvelo {

// A call that did not end in success on the other side.
class MethodChannelException : public std::runtime_error {
 public:
  enum class Kind {
    error,           // an error reply: code, message, details
    notImplemented,  // the handler does not know the method
    noHandler,       // nothing listens on the channel
    invalidReply,    // the reply could not be read
  };

  MethodChannelException(Kind kind, QString code, QString message, EncodableValue details = {});

  Kind kind() const { return kind_; }
  const QString& code() const { return code_; }
  const QString& message() const { return message_; }
  const EncodableValue& details() const { return details_; }

 private:
  Kind kind_;
  QString code_;
  QString message_;
  EncodableValue details_;
};

// The answer to one incoming call; the first answer counts, a result that is
// never answered reaches the caller as "no handler".
class MethodResult {
 public:
  explicit MethodResult(BinaryMessenger::Responder respond);

  void success(const EncodableValue& result = {});
  void error(const QString& code, const QString& message, const EncodableValue& details = {});
  void notImplemented();

 private:
  void answer(std::optional<QByteArray> reply);

  std::shared_ptr<BinaryMessenger::Responder> respond_;
};

// Method calls over one named channel with the standard method codec.
class MethodChannel {
 public:
  using Handler = std::function<void(const MethodCall& call, MethodResult result)>;

  MethodChannel(std::shared_ptr<BinaryMessenger> messenger, QString name);

  const QString& name() const { return name_; }

  // Completes with the result; fails with MethodChannelException.
  QFuture<EncodableValue> invokeMethod(const QString& method,
                                       const EncodableValue& arguments = {}) const;

  // An empty handler stops listening.
  void setMethodCallHandler(Handler handler);

 private:
  std::shared_ptr<BinaryMessenger> messenger_;
  QString name_;
};

}  // namespace carvelo
