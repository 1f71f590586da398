#pragma once

#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <functional>

namespace carvelo::testing {

// Runs the event loop until the condition holds. A condition still false
// after the bound fails the test here, so that no caller can forget to.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
  if (QTest::qWaitFor(condition, timeoutMs)) return true;
  ADD_FAILURE() << "A condition awaited for " << timeoutMs << " ms never held.";
  return false;
}

}  // namespace carvelo::testing
