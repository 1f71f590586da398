#include "ledger_wire/push_contract.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace carvelo::wire {
namespace push_contract_test {

std::vector<std::string> namesOf(const Json& object) {
  std::vector<std::string> names;
  for (const auto& [name, value] : object.items()) names.push_back(name);
  return names;
}

// The body's text is what the device counts against the byte bound and what the service reads: its members
// in the contract's order, compact, the operations as given.
TEST(PushContract, TheBodyIsTheDeviceThenItsOperationsAsCompactText) {
  Json operation = Json::object();
  operation["operationId"] = "op-1";
  operation["seq"] = 1;
  operation["type"] = "ledger.commit.v2";
  operation["payload"] = {{"note", "ä"}};
  const struct {
    Json operations;
    std::string text;
  } cases[] = {
      {Json::array(), R"({"deviceId":"device-1","operations":[]})"},
      {Json::array({operation}),
       "{\"deviceId\":\"device-1\",\"operations\":[{\"operationId\":\"op-1\",\"seq\":1,\"type\":\"ledger.commit.v2\","
       "\"payload\":{\"note\":\"\xc3\xa4\"}}]}"},
  };
  for (const auto& c : cases) {
    const Json body = pushBody("device-1", c.operations);
    EXPECT_EQ(body.dump(), c.text);
    EXPECT_EQ(namesOf(body), std::vector<std::string>(kPushBodyMembers.begin(), kPushBodyMembers.end()));
  }
  EXPECT_EQ(namesOf(operation), std::vector<std::string>(kPushOperationMembers.begin(), kPushOperationMembers.end()));
}

}  // namespace push_contract_test
}  // namespace carvelo::wire
