#pragma once

#include "service/app/sync_service_fixture.h"
#include "service/store/device_store.h"

#include <string>

namespace carvelo::testing {

// The service in this process with four workers, so that requests of many
// devices at one moment meet in the store, and an owner signed in with a shop.
class ServiceUnderLoadTest : public SyncServiceTest {
 protected:
  void SetUp() override {
    now_ = 1797364800;  // 2026-12-15T20:00:00Z, 16 December in Kathmandu
    SyncServiceTest::SetUp();
    if (IsSkipped()) return;
    const SignedIn user = signIn(*client());
    token_ = user.idToken;
    uid_ = user.uid;
    shop_ = ownedShop(uid_);
  }

  void configure(service::SyncService::Config& config) override { config.server.workerThreads = 4; }

  std::string approvedDevice() {
    const std::string deviceId = uniqueId("till");
    service::DeviceStore devices(connection());
    EXPECT_EQ(devices.registerDevice(shop_, deviceId, uid_, "Till").outcome, service::StoreOutcome::done);
    EXPECT_EQ(devices.approveDevice(shop_, deviceId), service::StoreOutcome::done);
    return deviceId;
  }

  std::string token_;
  std::string uid_;
  std::string shop_;
};

}  // namespace carvelo::testing
