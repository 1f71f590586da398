#pragma once

#include "data/hosted/identity_token_provider.h"

#include "core/async/futures.h"

#include <QString>

#include <atomic>
#include <exception>
#include <functional>

namespace carvelo::testing {

// Hands out the same identity token, or what `answer` gives; counts the asks.
class FixedTokenProvider : public IdentityTokenProvider {
 public:
  explicit FixedTokenProvider(QString token = QStringLiteral("token-1")) : token_(std::move(token)) {}
  explicit FixedTokenProvider(std::function<QFuture<QString>()> answer) : answer_(std::move(answer)) {}

  QFuture<QString> idToken() override {
    ++asked_;
    return answer_ ? answer_() : readyFuture(token_);
  }
  int asked() const { return asked_; }

 private:
  QString token_;
  std::function<QFuture<QString>()> answer_;
  std::atomic_int asked_{0};
};

}  // namespace carvelo::testing
