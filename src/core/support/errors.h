#pragma once

#include <QString>

#include <stdexcept>

namespace carvelo {

// Plain failures carry one English sentence; refusals shown to the user
// (validation exceptions) live with the commands.
class CarveloError : public std::runtime_error {
 public:
  explicit CarveloError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// An input that can never be valid.
class ArgumentError : public CarveloError {
  using CarveloError::CarveloError;
};

// A violated state.
class StateError : public CarveloError {
  using CarveloError::CarveloError;
};

// Stored text of the right type but the wrong shape or value.
class FormatError : public CarveloError {
  using CarveloError::CarveloError;
};

// A stored value of the wrong type, or a missing member.
class TypeError : public CarveloError {
  using CarveloError::CarveloError;
};

// Throws StateError with the sentence unless the condition holds.
inline void requireState(bool condition, const char* sentence) {
  if (!condition) throw StateError(QString::fromLatin1(sentence));
}

}  // namespace carvelo
