/*
 * Checks how the parts of a request become typed values or a refusal: ids, JSON bodies, bearer
 * tokens, query strings, and the response that reports a refusal. Requests are built in memory, so
 * no server runs. Most failures are thrown as HttpRefusal, and refusalStatus turns them into a
 * status and code that a table row can name; requestJson instead returns nullopt. A JsonBodyReader
 * is asked for its members one by one, and finish() then refuses whatever was not asked for.
 */
#include "service/http/request_reader.h"

#include <gtest/gtest.h>

namespace carvelo::service {
namespace request_reader_test {

// Returns 0 when the action throws nothing, so 0 stands for "accepted" in the tables; code is then
// left as it was. Any other exception type passes through and fails the test.
int refusalStatus(const std::function<void()>& action, std::string* code = nullptr) {
  try {
    action();
  } catch (const HttpRefusal& refusal) {
    if (code) *code = refusal.code();
    return refusal.status();
  }
  return 0;
}

TEST(RequestReaderTest, IdsAreLettersDigitsUnderscoresAndDashes) {
  EXPECT_TRUE(isValidId("shop_A-9"));
  EXPECT_TRUE(isValidId(std::string(80, 'x')));
  // Length is tested on both sides of the limit, 80 and 81. "a%20" shows that an id is not
  // percent-decoded here: the "%" itself is refused.
  for (const std::string& bad : {std::string(), std::string(81, 'x'), std::string("a b"), std::string("a/b"),
                                 std::string("é"), std::string("a.b"), std::string("a%20")}) {
    EXPECT_FALSE(isValidId(bad)) << bad;
  }
}

TEST(RequestReaderTest, JsonBodiesReadOnlyTheMembersAskedFor) {
  JsonBodyReader reader(R"({"deviceId":"d-1","displayName":"Front","count":3,"flag":true})");
  EXPECT_EQ(reader.requireId("deviceId"), "d-1");
  EXPECT_EQ(reader.requireString("displayName"), "Front");
  EXPECT_EQ(reader.requireInteger("count"), 3);
  EXPECT_EQ(reader.optionalBool("flag"), true);
  // Asking for an absent optional member is no error, and finish() still passes because all four
  // members present were read.
  EXPECT_EQ(reader.optionalString("absent"), std::nullopt);
  EXPECT_NO_THROW(reader.finish());
}

TEST(RequestReaderTest, MalformedBodiesAreInvalidRequests) {
  // The object around "x" counts as a level too: 1 + 65 = 66 is over the limit of 64, while 1 + 63
  // = 64 just reaches it.
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  const std::string atTheLimit = std::string(63, '[') + std::string(63, ']');
  struct Case {
    const char* name;
    std::string body;
    std::function<void(JsonBodyReader&)> read;
  };
  // Without finish() the unknown member would go unnoticed, since requireId looks only at the name
  // it is given.
  const auto readDevice = [](JsonBodyReader& reader) {
    reader.requireId("deviceId");
    reader.finish();
  };
  const auto readName = [](JsonBodyReader& reader) {
    reader.requireId("deviceId");
    reader.requireString("name");
    reader.finish();
  };
  // Each row should break one rule only. In the repeated member both values are valid ids, so only
  // the repetition can be refused. 18446744073709551615 is 2^64 - 1, which fits an unsigned 64-bit
  // integer but not a signed one. The last two rows read a valid deviceId and never call finish(),
  // so their refusal must come from the NUL and not from the unread "x". The raw NUL is appended
  // as a character because a plain literal would end there.
  const std::vector<Case> cases = {
      {"not JSON", "{", readDevice},
      {"not an object", "[1]", readDevice},
      {"empty", "", readDevice},
      {"missing member", "{}", readDevice},
      {"unknown member", R"({"deviceId":"d","other":1})", readDevice},
      {"repeated member", R"({"deviceId":"d","deviceId":"e"})", readDevice},
      {"wrong type", R"({"deviceId":5})", readDevice},
      {"bad id", R"({"deviceId":"a b"})", readDevice},
      {"deeper than 64", R"({"deviceId":"d","x":)" + deep + "}",
       [](JsonBodyReader& reader) { reader.requireArray("x"); }},
      {"fraction for an integer", R"({"n":1.5})", [](JsonBodyReader& reader) { reader.requireInteger("n"); }},
      {"integer too large", R"({"n":18446744073709551615})",
       [](JsonBodyReader& reader) { reader.requireInteger("n"); }},
      {"string for a boolean", R"({"b":"true"})", [](JsonBodyReader& reader) { reader.requireBool("b"); }},
      // A NUL anywhere, escaped or raw, even in a member nobody reads.
      {"escaped NUL in a text", R"({"deviceId":"d","name":"CARVELO\u0000Windows"})", readName},
      {"raw NUL in a text", std::string(R"({"deviceId":"d","name":"CARVELO)") + '\0' + R"(Windows"})", readName},
      {"NUL deep in a value", R"({"deviceId":"d","x":[{"name":"a"},{"name":"b\u0000"}]})",
       [](JsonBodyReader& reader) { reader.requireId("deviceId"); }},
      {"NUL in a member name", R"({"deviceId":"d","x":{"a\u0000":1}})",
       [](JsonBodyReader& reader) { reader.requireId("deviceId"); }},
  };
  for (const auto& c : cases) {
    std::string code;
    EXPECT_EQ(refusalStatus(
                  [&] {
                    // Built inside the action because the refusal may come from the constructor as
                    // well as from a read.
                    JsonBodyReader reader(c.body);
                    c.read(reader);
                  },
                  &code),
              400)
        << c.name;
    EXPECT_EQ(code, "invalidRequest") << c.name;
  }
  // Other control characters are text like any other.
  EXPECT_EQ(requestJson(R"({"name":"a\u0001b"})"), (Json{{"name", std::string("a") + '\x01' + "b"}}));
  // 64 levels are still read.
  JsonBodyReader reader(R"({"x":)" + atTheLimit + "}");
  EXPECT_TRUE(reader.requireArray("x").is_array());
}

// The push's route answers a NUL itself (an operation holding one is that operation's conflict): its body is read
// with it, but never one that is no JSON.
TEST(RequestReaderTest, ARouteThatAnswersNulsItselfReadsTheirBodies) {
  const std::string escaped = R"({"deviceId":"d","x":[{"a\u0000":"b\u0000"}]})";
  // By default an escaped NUL makes the whole body unreadable; the next call reads the same text
  // with BodyNuls::routes.
  EXPECT_EQ(requestJson(escaped), std::nullopt);
  const std::optional<Json> read = requestJson(escaped, BodyNuls::routes);
  ASSERT_TRUE(read.has_value());
  // The explicit length 2 keeps the NUL in the key and the value; without it both strings would
  // stop after one letter.
  EXPECT_EQ(read->at("x").at(0).at(std::string("a\0", 2)), std::string("b\0", 2));
  EXPECT_TRUE(holdsNulCharacter(*read));
  // BodyNuls::routes lets through escaped NULs only. A raw NUL byte inside a string is not legal
  // JSON, and a repeated member is still refused.
  for (const std::string& notJson :
       {std::string(R"({"name":"a)") + '\0' + R"(b"})", std::string("{"), std::string(R"({"a":1,"a":2})")}) {
    EXPECT_EQ(requestJson(notJson, BodyNuls::routes), std::nullopt) << notJson;
  }
}

TEST(RequestReaderTest, BearerTokensAreTakenFromTheAuthorizationHeader) {
  // Knows a single token, so a row can fail on the header's form or, like "Bearer other", on the
  // verifier's nullopt. Both must give the same 401 and code.
  const BearerVerifier verify = [](std::string_view token) -> std::optional<std::string> {
    if (token == "abc.def-ghi") return "uid-1";
    return std::nullopt;
  };
  struct Case {
    std::optional<std::string> header;
    int status;  // 0: accepted
  };
  const Case cases[] = {
      {"Bearer abc.def-ghi", 0}, {"bearer abc.def-ghi", 0},  {std::nullopt, 401},     {"Bearer ", 401},
      {"Bearer", 401},           {"Basic abc.def-ghi", 401}, {"Bearer abc def", 401}, {"Bearer other", 401},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    // A missing header adds no entry at all, which is a different case from a header with an empty
    // token.
    if (c.header) request.headers.emplace_back("authorization", *c.header);
    std::string code;
    std::string user;
    EXPECT_EQ(refusalStatus([&] { user = authenticatedUser(request, verify); }, &code), c.status)
        << c.header.value_or("(none)");
    if (c.status == 0) {
      EXPECT_EQ(user, "uid-1");
    } else {
      EXPECT_EQ(code, "invalidToken");
    }
  }
}

TEST(RequestReaderTest, QueryIdsAreCheckedAndNamedForTheLog) {
  HttpRequest request;
  request.query = "deviceId=dev-1&after=10";
  EXPECT_EQ(requireQueryId(request, "deviceId"), "dev-1");
  // requireQueryId also writes the id into the request, so the log can name the device.
  EXPECT_EQ(request.deviceForLog, "dev-1");
  // Unlike the plain id check, the query is decoded first: "dev%201" becomes "dev 1", and the
  // space is refused.
  request.query = "deviceId=dev%201";
  EXPECT_EQ(refusalStatus([&] { requireQueryId(request, "deviceId"); }), 400);
  request.query = "other=1";
  EXPECT_EQ(refusalStatus([&] { requireQueryId(request, "deviceId"); }), 400);
}

TEST(RequestReaderTest, QueryStringsAndFormsDecode) {
  // A bare "+" means a space and "%2B" a real plus, so "a%2Bb+c" gives "a+b c". Turning plus signs
  // into spaces after the percent-decoding would lose the first one.
  const QueryParameters parameters = QueryParameters::parse("key=a%2Bb+c&empty=&flag&grant_type=refresh_token");
  EXPECT_EQ(parameters.get("key"), "a+b c");
  EXPECT_EQ(parameters.get("empty"), "");
  // A name without "=" is present with an empty value, while a name that never occurs gives
  // nullopt.
  EXPECT_EQ(parameters.get("flag"), "");
  EXPECT_EQ(parameters.get("grant_type"), "refresh_token");
  EXPECT_EQ(parameters.get("missing"), std::nullopt);
  EXPECT_TRUE(QueryParameters::parse("").all().empty());
  // In order: two cut escapes, one that is not hex, a repeated name, an empty name, and a byte
  // that is not valid UTF-8.
  for (const char* bad : {"a=%", "a=%4", "a=%zz", "a=1&a=2", "=x", "a=%ff"}) {
    EXPECT_EQ(refusalStatus([&] { QueryParameters::parse(bad); }), 400) << bad;
  }
}

TEST(RequestReaderTest, RefusalBodiesCarryALettersOnlyCode) {
  const HttpResponse refused = refusalResponse(403, "businessApprovalRequired");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body.dump(), R"({"detail":{"code":"businessApprovalRequired"}})");
  EXPECT_TRUE(refused.headers.empty());
  // The third argument becomes the Retry-After header; the refusal above omits it and has no
  // headers.
  const HttpResponse overloaded = refusalResponse(503, "overloaded", 5);
  EXPECT_EQ(overloaded.headers, (HeaderList{{"Retry-After", "5"}}));
  for (const char* bad : {"", "with_underscore", "digit1", "sp ace"}) {
    EXPECT_FALSE(isValidRefusalCode(bad)) << bad;
    // A malformed code does not make refusalResponse fail: the body carries "internalError" in its
    // place.
    EXPECT_EQ(refusalResponse(500, bad).body["detail"]["code"], "internalError") << bad;
  }
  EXPECT_FALSE(isValidRefusalCode(std::string(65, 'a')));
  EXPECT_TRUE(isValidRefusalCode(std::string(64, 'a')));
}

}  // namespace request_reader_test
}  // namespace carvelo::service
