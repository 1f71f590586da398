#include "data/hosted/sync_http_exception.h"

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace {

TEST(SyncHttpExceptionTest, TheCodeIsReadOnlyFromTheServicesErrorBody) {
  struct Case {
    QByteArray body;
    std::optional<QString> code;
  };
  const Case cases[] = {
      {R"({"detail":{"code":"businessApprovalRequired"}})", QStringLiteral("businessApprovalRequired")},
      {R"({"detail":{"code":"code1"}})", std::nullopt},
      {R"({"detail":{"code":"no_code"}})", std::nullopt},
      {QByteArray(R"({"detail":{"code":")") + QByteArray(65, 'a') + R"("}})", std::nullopt},
      {R"({"detail":"businessApprovalRequired"})", std::nullopt},
      {"not json", std::nullopt},
      {"\xff\xfe", std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    const SyncHttpException refusal = SyncHttpException::fromResponse(403, c.body);
    EXPECT_EQ(refusal.status(), 403);
    EXPECT_EQ(refusal.code(), c.code);
  }
  EXPECT_STREQ(SyncHttpException(302, std::nullopt).what(),
               "Synchronization request failed (HTTP 302). Pending data is retained.");
}

}  // namespace
}  // namespace carvelo::testing
