#pragma once

#include <QFuture>
#include <QString>

namespace carvelo {

// A current identity token for the hosted service's requests; it fails with
// an AuthException when there is none to be had.
class IdentityTokenProvider {
 public:
  virtual ~IdentityTokenProvider() = default;
  virtual QFuture<QString> idToken() = 0;
};

}  // namespace carvelo
