#pragma once

#include "core/support/errors.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace carvelo {

// A request the hosted service refused (a status outside 200 to 299,
// redirects included), with the service's error code when it sent one.
class SyncHttpException : public CarveloError {
 public:
  SyncHttpException(int status, std::optional<QString> code);

  // The code is `detail.code` of a JSON object body when it is 1 to 64
  // ASCII letters; any other body (not UTF-8, not JSON, another shape)
  // gives none.
  static SyncHttpException fromResponse(int status, const QByteArray& body);

  int status() const { return status_; }
  const std::optional<QString>& code() const { return code_; }

 private:
  int status_;
  std::optional<QString> code_;
};

// An answer of the hosted service larger than a sync page may be.
class SyncResponseTooLargeException : public CarveloError {
 public:
  SyncResponseTooLargeException();
};

}  // namespace carvelo
