/*
 * Checks which publish arguments ReadPublishRequest accepts and which sentence it gives for each
 * refusal. Publish and Events build a well-formed request, and the cases spoil parts of it. The
 * order of the checks counts too: the scope and the shape of events come first, then the event
 * kinds one after another.
 */
#include "portable/publish_request.h"

#include <gtest/gtest.h>

namespace carvelo::host {
namespace publish_request_test {

const std::string kScope(64, 'a');

// Gives a valid identity only for a lowercase hex digit.
std::string Identity(char c) { return std::string(64, c); }

EncodableValue Publish(EncodableValue scope, EncodableMap events) {
  return EncodableMap{{"scope", std::move(scope)}, {"events", std::move(events)}};
}

// A list left out is still sent as an empty one, because all three keys have to be present.
EncodableMap Events(EncodableList expiry = {}, EncodableList stock = {}, EncodableList followup = {}) {
  return {{"expiry", expiry}, {"stock", stock}, {"followup", followup}};
}

TEST(PublishRequest, GathersTheIdentitiesOfAllThreeKindsOnce) {
  const auto request = ReadPublishRequest(
      Publish(kScope, Events({Identity('1'), Identity('2')}, {Identity('2')}, {Identity('3')})), kScope);
  EXPECT_FALSE(request.failure);
  // Four items yield three identities, since '2' stands in both expiry and stock.
  EXPECT_EQ(request.identities, (std::set<std::string>{Identity('1'), Identity('2'), Identity('3')}));
}

TEST(PublishRequest, RefusesInTheOrderOfItsChecks) {
  const std::string scopeOrEvents = "Invalid notification scope or events";
  const std::string list = "Invalid notification event list";
  const std::string hashed = "Only hashed event identities are accepted";
  EncodableMap fourKeys = Events();
  fourKeys.emplace_back("other", EncodableList{});
  // Has three keys, so it passes the check that refuses fourKeys and fails only when followup is
  // looked for. That is why its sentence is the one about the list.
  EncodableMap wrongThird = {{"expiry", EncodableList{}}, {"stock", EncodableList{}}, {"later", EncodableList{}}};
  // All 4097 items are the same identity, so the limit must count items and not distinct
  // identities.
  const EncodableList tooMany(4097, Identity('b'));
  const struct {
    const char* name;
    EncodableValue arguments;
    std::string expected;
  } cases[] = {
      {"not a map", EncodableList{}, scopeOrEvents},
      {"other scope", Publish(std::string(64, 'b'), Events()), scopeOrEvents},
      {"upper-case scope", Publish(std::string(64, 'A'), Events()), scopeOrEvents},
      {"scope not a string", Publish(int32_t{1}, Events()), scopeOrEvents},
      {"events not a map", EncodableMap{{"scope", kScope}, {"events", EncodableList{}}}, scopeOrEvents},
      {"four keys", Publish(kScope, fourKeys), scopeOrEvents},
      {"third key not followup", Publish(kScope, wrongThird), list},
      {"list not a list", Publish(kScope, {{"expiry", "x"}, {"stock", EncodableList{}}, {"followup", EncodableList{}}}),
       list},
      {"4097 items", Publish(kScope, Events(tooMany)), list},
      {"upper-case identity", Publish(kScope, Events({std::string(64, 'A')})), hashed},
      {"number identity", Publish(kScope, Events({}, {int32_t{5}})), hashed},
      // expiry is read before stock: its bad item is reported first
      {"kinds in order",
       Publish(kScope, {{"expiry", EncodableList{"x"}}, {"stock", "y"}, {"followup", EncodableList{}}}), hashed},
  };
  for (const auto& c : cases) {
    const auto request = ReadPublishRequest(c.arguments, kScope);
    // Stops before the next line, which would read an empty optional.
    ASSERT_TRUE(request.failure.has_value()) << c.name;
    EXPECT_EQ(*request.failure, c.expected) << c.name;
  }
}

TEST(PublishRequest, AcceptsListsOf4096Items) {
  EncodableList full;
  for (int i = 0; i < 4096; ++i) {
    // 64 hex digits and the terminating zero. Padding makes each number a distinct valid identity;
    // 4095 becomes 61 zeros and "fff".
    char buffer[65];
    std::snprintf(buffer, sizeof buffer, "%064x", i);
    full.emplace_back(std::string(buffer));
  }
  const auto request = ReadPublishRequest(Publish(kScope, Events(full)), kScope);
  EXPECT_FALSE(request.failure);
  EXPECT_EQ(request.identities.size(), 4096u);
}

}  // namespace publish_request_test
}  // namespace carvelo::host
