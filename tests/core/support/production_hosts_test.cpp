#include "core/support/production_hosts.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace production_hosts_test {

TEST(ProductionHosts, RefusesLoopbackAndEmulatorHostsInEveryFormQtReads) {
  const struct {
    const char* address;
    bool refused;
  } cases[] = {
      {"https://localhost:8443", true},
      {"https://LOCALHOST", true},
      {"https://127.0.0.1", true},
      {"https://127.1:8443", true},
      {"https://2130706433", true},
      {"https://[::1]:8443", true},
      {"https://[0:0::1]", true},
      {"https://10.0.2.2:8443", true},
      {"https://pharmacy:8443", false},
      {"https://sync.example.com", false},
      {"https://localhost.example.com", false},
      {"https://192.168.1.20:8443", false},
      {"https://[fd00::20]:8443", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hasRefusedProductionHost(QUrl(QString::fromLatin1(c.address), QUrl::StrictMode)), c.refused) << c.address;
  }
}

}  // namespace production_hosts_test
}  // namespace carvelo
