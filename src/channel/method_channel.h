#pragma once

#include "channel/binary_messenger.h"
#include "channel/encodable_value.h"
#include "channel/standard_method_codec.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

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

  MethodChannelException(Kind kind, std::string code, std::string message, EncodableValue details = {});

  Kind kind() const { return kind_; }
  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const EncodableValue& details() const { return details_; }

 private:
  Kind kind_;
  std::string code_;
  std::string message_;
  EncodableValue details_;
};

// How one call ended: its result, or why there is none.
using MethodOutcome = std::variant<EncodableValue, MethodChannelException>;

// The answer to one incoming call; copies share it. The first answer
// counts; a call that no copy answered is answered as not implemented
// when the last copy goes.
class MethodResult {
 public:
  explicit MethodResult(BinaryMessenger::Responder respond);

  void success(const EncodableValue& result = {});
  void error(const std::string& code, const std::string& message, const EncodableValue& details = {});
  void notImplemented();

 private:
  class Answer;

  std::shared_ptr<Answer> answer_;
};

// Method calls over one named channel with the standard method codec.
class MethodChannel {
 public:
  using Handler = std::function<void(const MethodCall& call, MethodResult result)>;
  using ReplyHandler = std::function<void(MethodOutcome outcome)>;

  // Shares the messenger's ownership.
  MethodChannel(std::shared_ptr<BinaryMessenger> messenger, std::string name);
  // Borrows a messenger that outlives the channel.
  MethodChannel(BinaryMessenger& messenger, std::string name);

  const std::string& name() const { return name_; }

  // Calls `method` on the other side; `onReply`, when given, hears how the
  // call ended.
  void invokeMethod(const std::string& method, const EncodableValue& arguments = {}, ReplyHandler onReply = {}) const;

  // An empty handler stops listening. A message that is not a method call
  // is answered as not handled.
  void setMethodCallHandler(Handler handler);

 private:
  std::shared_ptr<BinaryMessenger> messenger_;
  std::string name_;
};

}  // namespace carvelo
