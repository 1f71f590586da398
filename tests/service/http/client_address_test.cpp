/*
 * Checks how a peer address becomes the text that stands for one client.
 */
#include "service/http/client_address.h"

#include <gtest/gtest.h>

namespace carvelo::service {
namespace client_address_test {

// The IPv4-mapped form must give the same text as plain IPv4, or one client would count as two.
TEST(ClientAddress, IsTheIpv4AddressOrTheIpv6SlashSixtyFour) {
  const struct {
    const char* peer;
    const char* known;
  } cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {"::ffff:203.0.113.7", "203.0.113.7"},
      // Every address of one /64 is one client.
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
  };
  for (const auto& c : cases) EXPECT_EQ(clientAddressOf(boost::asio::ip::make_address(c.peer)), c.known) << c.peer;
}

}  // namespace client_address_test
}  // namespace carvelo::service
