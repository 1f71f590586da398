#pragma once

#include "core/records/enums.h"

#include <QString>

#include <exception>
#include <string>

namespace carvelo {

// A hosted write saved on this device but not confirmed by the service.
class ServerConfirmationException : public std::exception {
 public:
  explicit ServerConfirmationException(ConfirmationState state);

  ConfirmationState state() const { return state_; }
  QString toString() const;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  ConfirmationState state_;
  std::string text_;
};

}  // namespace carvelo
