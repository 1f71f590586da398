#pragma once

#include "core/records/enums.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace carvelo {

// What the service said of a write it refused: its conflict code (none when
// it gave none), the command's type and, for a refusal of the member's
// role, the kind of party a party save or payment concerned.
struct RejectionCause {
  std::optional<QString> code;
  QString commandType;
  std::optional<PartyKind> party;
};

// A hosted write saved on this device but not confirmed by the service.
class ServerConfirmationException : public std::exception {
 public:
  explicit ServerConfirmationException(ConfirmationState state, std::optional<RejectionCause> cause = std::nullopt);

  ConfirmationState state() const { return state_; }
  // Why a rejected write was refused, when this device knows it.
  const std::optional<RejectionCause>& cause() const { return cause_; }
  QString toString() const;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  ConfirmationState state_;
  std::optional<RejectionCause> cause_;
  std::string text_;
};

}  // namespace carvelo
