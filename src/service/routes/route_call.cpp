/*
 * Builds refusals and the JSON they are answered with. A RouteRefusal carries status and code up
 * to answerRefusals, which has refusalAnswer write the body.
 */
#include "service/routes/route_call.h"

#include <algorithm>
#include <cctype>

namespace carvelo::service {
namespace {

bool isLettersCode(std::string_view code) {
  return !code.empty() && code.size() <= 64 &&
         std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isalpha(c) != 0; });
}

}  // namespace

RouteRefusal::RouteRefusal(int status, std::string code)
    : std::runtime_error("refused: " + code), status_(status), code_(std::move(code)) {
  // A bad code is a programming error, so it leaves as a logic_error that answerRefusals does not
  // turn into an answer. The member is tested because the parameter has been moved from.
  if (!isLettersCode(code_)) throw std::logic_error("A refusal code is 1 to 64 ASCII letters.");
}

RouteAnswer refusalAnswer(int status, std::string_view code) {
  RouteAnswer answer;
  answer.status = status;
  answer.body = Json::object();
  answer.body["detail"] = Json::object();
  answer.body["detail"]["code"] = std::string(code);
  return answer;
}

}  // namespace carvelo::service
