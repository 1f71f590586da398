#include "service/app/service_under_load_fixture.h"

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace carvelo::testing {
namespace registrations_under_load_test {

using service::testing::TestResponse;
using service::testing::TlsTestClient;

constexpr int kClients = 8;
constexpr int kPerClient = 25;
// Tries of one registration that the service answered 503; a device would wait for Retry-After in between.
constexpr int kTries = 10;

struct Registration {
  std::string shop;
  std::string deviceId;
};

// The tills of one or several shops registering at one moment.
class RegistrationsUnderLoadTest : public ServiceUnderLoadTest {
 protected:
  // Sends each client's registrations on a connection of its own, all clients starting together once connected,
  // and tries again what was answered 503 with Retry-After. Every other answer must be `expected`.
  void registerAtOnce(const std::vector<std::vector<Registration>>& perClient, int expected) {
    std::latch connected(static_cast<std::ptrdiff_t>(perClient.size()));
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < perClient.size(); ++i) {
      clients.emplace_back([&, i] {
        const std::unique_ptr<TlsTestClient> https = client();
        connected.arrive_and_wait();
        for (const Registration& registration : perClient[i]) registerOne(*https, registration, expected);
      });
    }
    for (std::thread& thread : clients) thread.join();
  }

  void registerOne(TlsTestClient& https, const Registration& registration, int expected) {
    const Json body = {{"deviceId", registration.deviceId}, {"displayName", "Till"}};
    for (int tries = 1; tries <= kTries; ++tries) {
      const TestResponse answer =
          https.request("POST", "/v1/shops/" + registration.shop + "/devices/register", body.dump(), bearer(token_));
      if (answer.status == 503) {
        EXPECT_TRUE(answer.headers.contains("retry-after")) << answer.body;
        continue;
      }
      EXPECT_EQ(answer.status, expected) << registration.deviceId << " " << answer.body;
      return;
    }
    ADD_FAILURE() << registration.deviceId << " answered 503 " << kTries << " times";
  }

  // `count` new devices of this shop, pending.
  void addPendingDevices(const std::string& shop, int count) {
    service::DeviceStore devices(connection());
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(devices.registerDevice(shop, uniqueId("earlier-till"), uid_, "Earlier till").outcome,
                service::StoreOutcome::done);
    }
  }

  // Each shop holds each of its registrations once, besides the devices it had before.
  void expectStoredOnce(const std::vector<std::vector<Registration>>& perClient,
                        const std::map<std::string, std::size_t>& before) {
    std::map<std::string, std::set<std::string>> registered;
    for (const auto& registrations : perClient) {
      for (const Registration& r : registrations) registered[r.shop].insert(r.deviceId);
    }
    service::DeviceStore devices(connection());
    for (const auto& [shop, ids] : registered) {
      const std::vector<service::Device> all = devices.devices(shop);
      std::set<std::string> stored;
      for (const service::Device& device : all) {
        if (ids.contains(device.deviceId)) stored.insert(device.deviceId);
      }
      EXPECT_EQ(stored, ids) << shop;
      EXPECT_EQ(all.size(), before.at(shop) + ids.size()) << shop;
    }
  }
};

TEST_F(RegistrationsUnderLoadTest, EightTillsRegisterIntoAShopOfSeveralHundredDevicesAtOneMoment) {
  ASSERT_NO_FATAL_FAILURE(addPendingDevices(shop_, 300));
  std::vector<std::vector<Registration>> perClient(kClients);
  for (auto& registrations : perClient) {
    for (int i = 0; i < kPerClient; ++i) registrations.push_back({shop_, uniqueId("till")});
  }
  // A new device is kept pending until the owner approves it.
  registerAtOnce(perClient, 428);
  expectStoredOnce(perClient, {{shop_, 300}});
}

TEST_F(RegistrationsUnderLoadTest, EightTillsRegisterIntoEightShopsAtOneMomentTwice) {
  std::vector<std::string> shops = {shop_};
  while (shops.size() < static_cast<std::size_t>(kClients)) shops.push_back(ownedShop(uid_));
  // Each client's tills go round the shops, so every shop takes registrations of every client at once.
  std::vector<std::vector<Registration>> perClient(kClients);
  for (int sender = 0; sender < kClients; ++sender) {
    for (int i = 0; i < kPerClient; ++i) {
      perClient[sender].push_back({shops[static_cast<std::size_t>((sender + i) % kClients)], uniqueId("till")});
    }
  }
  registerAtOnce(perClient, 428);
  service::DeviceStore devices(connection());
  for (const auto& registrations : perClient) {
    for (const Registration& r : registrations) {
      ASSERT_EQ(devices.approveDevice(r.shop, r.deviceId), service::StoreOutcome::done) << r.deviceId;
    }
  }
  // Registering again finds each device approved and changes nothing.
  registerAtOnce(perClient, 200);
  std::map<std::string, std::size_t> before;
  for (const std::string& shop : shops) before[shop] = 0;
  expectStoredOnce(perClient, before);
}

}  // namespace registrations_under_load_test
}  // namespace carvelo::testing
