/*
 * Runs the "client-values" admin command over temporary data folders and checks its exit status,
 * output and error text apart from one another. The printed lines go through valuesOf into a map,
 * which deviceRefusal then judges by the device's rules, naming the first value that fails. A
 * folder gets its settings through DataFolder::settings before the command can print values for
 * it; the last test leaves that step out and expects a refusal.
 */
#include "service/admin/admin_command.h"

#include "core/support/base64url.h"
#include "core/support/production_hosts.h"
#include "service/data_folder/data_folder.h"
#include "service/data_folder/temporary_folder.h"
#include "service/grants/grant_key.h"
#include "service/support/test_database.h"

#include "core/support/json.h"

#include <gtest/gtest.h>

#include <QString>
#include <QUrl>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace carvelo::testing {
namespace client_values_test {

// The printed "-DNAME='value'" lines as a map; a line of another form fails the test.
std::map<std::string, std::string> valuesOf(const std::string& printed) {
  std::map<std::string, std::string> values;
  std::istringstream lines(printed);
  static const std::regex form("-D([A-Z_]+)='([^']*)'");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    // regex_match takes in the whole line, so a blank line or a trailing space fails too. It is
    // EXPECT, not ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(std::regex_match(line, match, form)) << line;
    if (!match.empty()) values[match[1]] = match[2];
  }
  return values;
}

// The device's checks of its hosted build values in production; the first
// one that fails, or "".
std::string deviceRefusal(std::map<std::string, std::string> v) {
  // `v` is a copy, so operator[] may add to it: a name that was not printed reads as "" and is
  // refused like an empty value. The pattern allows 6 to 30 characters.
  if (!std::regex_match(v["FIREBASE_PROJECT_ID"], std::regex("[a-z][a-z0-9-]{4,28}[a-z0-9]"))) return "project id";
  if (!std::regex_match(v["FIREBASE_WEB_API_KEY"], std::regex("[A-Za-z0-9_-]{39}"))) return "web API key";
  std::smatch api;
  if (!std::regex_match(v["CARVELO_SYNC_API"], api,
                        std::regex("https://(\\[[0-9A-Fa-f:.]+\\]|[^/?#@:\\[\\]]+)(:[0-9]+)?/?")))
    return "API base";
  if (hasRefusedProductionHost(QUrl(QString::fromStdString(v["CARVELO_SYNC_API"])))) return "refused host";
  if (v["CARVELO_SYNC_API"] != v["CARVELO_PRODUCTION_API_ORIGIN"]) return "production origin";
  if (v["CARVELO_SYNC_ENVIRONMENT"] != "production") return "environment";
  const Json keys = parseJson(v["CARVELO_GRANT_KEYS"]);
  if (!keys.is_object() || !keys.contains("carvelo-prod-1") || !keys["carvelo-prod-1"].is_string()) return "grant keys";
  const auto key = base64urlDecode(keys["carvelo-prod-1"].get<std::string>());
  // 32 bytes are 256 bits, which take 43 base64url characters without padding; a padded key would
  // have 44 and be refused.
  if (!key || key->size() != 32 || keys["carvelo-prod-1"].get<std::string>().size() != 43) return "grant key";
  std::set<std::string> actions;
  std::istringstream pieces(v["CARVELO_OFFLINE_ACTIONS"]);
  for (std::string action; std::getline(pieces, action, ',');) {
    if (!action.empty()) actions.insert(action);
  }
  const std::set<std::string> allowed = {"expense.record", "preferences.save", "reminder.status"};
  // std::includes needs sorted ranges, which sets are. It holds for an empty set, so that case is
  // refused on its own.
  if (actions.empty() || !std::includes(allowed.begin(), allowed.end(), actions.begin(), actions.end())) {
    return "offline actions";
  }
  const std::string host = api[1].str() + api[2].str();
  for (const char* name :
       {"CARVELO_IDENTITY_ACCOUNTS_HOST", "CARVELO_IDENTITY_TOKEN_HOST", "CARVELO_IDENTITY_ISSUER_HOST"}) {
    if (v[name] != host) return name;
  }
  return "";
}

class ClientValues : public DatabaseTest {
 protected:
  struct Run {
    int status;
    std::string out;
    std::string err;
  };
  Run run(const std::filesystem::path& dataFolder) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = service::runAdminCommand(connection(), {"client-values"}, out, err, dataFolder);
    return {status, out.str(), err.str()};
  }
};

TEST_F(ClientValues, PrintsTheValuesTheDeviceConfigurationAccepts) {
  for (const char* origin : {"https://api.carvelo.test", "https://sync.example.com:8443"}) {
    const TemporaryFolder root;
    const service::DataFolder folder(root.path());
    const service::ServiceSettings settings = folder.settings(origin);
    const Run result = run(root.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const auto values = valuesOf(result.out);
    // deviceRefusal reads ten names and refuses if one is missing, so ten values and no refusal
    // mean that no further name was printed.
    EXPECT_EQ(values.size(), 10u);
    EXPECT_EQ(deviceRefusal(values), "") << result.out;
    EXPECT_EQ(values.at("CARVELO_SYNC_API"), origin);
    EXPECT_EQ(values.at("FIREBASE_WEB_API_KEY"), settings.webApiKey);
    // deviceRefusal would accept further keys beside this one; comparing the whole object does
    // not.
    EXPECT_EQ(parseJson(values.at("CARVELO_GRANT_KEYS")).dump(),
              Json({{"carvelo-prod-1", folder.grantKey().publicKeyText()}}).dump());
    EXPECT_EQ(result.out.find("PRIVATE"), std::string::npos);
    EXPECT_EQ(result.err, "") << "nothing to warn of";
  }
}

// A loopback or emulator origin makes a build no production desktop starts:
// the values still come, with a sentence that names the option to set.
TEST_F(ClientValues, WarnsOfAnOriginProductionDesktopsRefuse) {
  for (const char* origin : {"https://localhost:8443", "https://127.0.0.1:8443", "https://[::1]:8443",
                             "https://10.0.2.2:8443", "https://127.1"}) {
    SCOPED_TRACE(origin);
    const TemporaryFolder root;
    // Called for what it leaves in the folder, which the command then reads.
    service::DataFolder(root.path()).settings(origin);
    const Run result = run(root.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const auto values = valuesOf(result.out);
    EXPECT_EQ(values.at("CARVELO_SYNC_API"), origin);
    // This check comes after those of the project id, the web API key and the URL's form, so those
    // three have passed.
    EXPECT_EQ(deviceRefusal(values), "refused host");
    EXPECT_EQ(result.err, service::refusedOriginWarning(origin) + "\n");
    // The line above compares with the function that words the warning; these two pin the wording
    // itself.
    EXPECT_NE(result.err.find(std::string("public origin ") + origin + ","), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--public-origin https://"), std::string::npos) << result.err;
  }
}

TEST_F(ClientValues, ADataFolderNeverServedHasNoValues) {
  const TemporaryFolder root;
  const Run result = run(root.path());
  EXPECT_EQ(result.status, service::kExitRefused);
  EXPECT_EQ(result.out, "");
  // rfind from position 0 tests the start of the text, so the message may go on after it.
  EXPECT_EQ(result.err.rfind("The service has not started on " + root.path().string() + " yet", 0), 0u) << result.err;
  // A refused command must not create keys as a side effect.
  EXPECT_FALSE(std::filesystem::exists(root.path() / "keys"));
}

}  // namespace client_values_test
}  // namespace carvelo::testing
