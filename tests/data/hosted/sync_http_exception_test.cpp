/*
 * Checks how a refused HTTP response becomes a SyncHttpException: which bodies yield a
 * machine-readable code, and what the messages say. An unusable body costs only the code, and the
 * exception is still built.
 */
#include "data/hosted/sync_http_exception.h"

#include <gtest/gtest.h>

#include <optional>

namespace carvelo {
namespace sync_http_exception_test {

TEST(SyncHttpException, TakesTheCodeOnlyFromAnObjectDetailWithALettersOnlyCode) {
  struct Case {
    QByteArray body;
    std::optional<QString> code;
  };
  // Sixty-four letters is the longest accepted code; the case that appends one more gives none.
  const QByteArray longest = QByteArray(64, 'a');
  const Case cases[] = {
      {R"({"detail":{"code":"businessApprovalRequired"}})", QStringLiteral("businessApprovalRequired")},
      {R"({"other":1,"detail":{"message":"x","code":"A"}})", QStringLiteral("A")},
      {R"({"detail":{"code":")" + longest + R"("}})", QString::fromLatin1(longest)},
      {R"({"detail":{"code":")" + longest + R"(a"}})", std::nullopt},
      {R"({"detail":{"code":"code1"}})", std::nullopt},
      {R"({"detail":{"code":"not_allowed"}})", std::nullopt},
      {R"({"detail":{"code":"trailing\n"}})", std::nullopt},
      {R"({"detail":{"code":""}})", std::nullopt},
      {R"({"detail":{"code":"caf\u00e9"}})", std::nullopt},
      {R"({"detail":{"code":7}})", std::nullopt},
      {R"({"detail":"businessApprovalRequired"})", std::nullopt},
      {R"([{"detail":{"code":"x"}}])", std::nullopt},
      {"<html>Bad gateway</html>", std::nullopt},
      {"{\"detail\":{\"code\":\"ab\xff\"}}", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    EXPECT_EQ(SyncHttpException::fromResponse(403, c.body).code(), c.code);
  }
}

TEST(SyncHttpException, SaysTheStatusAndThatPendingDataIsKept) {
  // The empty body shows that the message depends on the status alone.
  const SyncHttpException refusal = SyncHttpException::fromResponse(302, {});
  EXPECT_EQ(refusal.status(), 302);
  EXPECT_EQ(refusal.message(), "Synchronization request failed (HTTP 302). Pending data is retained.");
  EXPECT_EQ(SyncResponseTooLargeException().message(), "Synchronization response exceeds the bounded page size.");
}

}  // namespace sync_http_exception_test
}  // namespace carvelo
