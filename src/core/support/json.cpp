/*
 * Turns JSON text into an ordered value through the library's SAX interface and looks up texts and
 * NUL characters in such values. The parser feeds events to a builder that keeps a stack of the
 * containers still open: a value is appended to the top one, a start event also pushes the new
 * container, and an end event pops it. A callback that returns false stops the parse, and
 * parseJson turns the state left in the builder into an exception.
 */
#include "core/support/json.h"

#include <unordered_map>
#include <vector>

namespace carvelo {
namespace {

// Builds the value by appending members directly; duplicate members are
// folded once the object is complete, which costs nothing when there are none.
class OrderedBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit OrderedBuilder(RepeatedMembers repeated) : repeated_(repeated) {}

  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool value) override { return add(Json(value)); }
  bool number_integer(number_integer_t value) override { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
  bool string(string_t& value) override { return add(Json(std::move(value))); }
  bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool end_object() override {
    // Folding moves members to new storage, which is sound only here: every nested container is
    // already closed, so no pointer on the stack leads into this object's members.
    if (!foldDuplicates(stack_.back()->get_ref<Json::object_t&>())) {
      error_ = "A member appears twice in one object.";
      return false;
    }
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

  // Moves the root out, so it is good for one call, after a successful parse.
  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }
  bool tooDeep() const { return tooDeep_; }

 private:
  // Only the innermost open container grows, so the pointers on the stack
  // (each the last element of its parent) stay valid.
  bool add(Json value) {
    insert(std::move(value));
    return true;
  }

  // Returns where the value now lives, so that open() can push that address; it holds only until
  // the parent grows again.
  Json* insert(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_object()) {
      auto& members = parent.get_ref<Json::object_t&>();
      // The pending key is used up before a nested object can overwrite it. emplace_back does no
      // search for an equal key, so repeats stay in until end_object.
      members.emplace_back(std::move(key_), std::move(value));
      return &members.back().second;
    }
    auto& elements = parent.get_ref<Json::array_t&>();
    elements.push_back(std::move(value));
    return &elements.back();
  }

  bool open(Json container) {
    // The stack holds the containers already open, so with a limit of 64 the 65th nested one is
    // refused before it is stored.
    if (stack_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
      tooDeep_ = true;
      return false;
    }
    stack_.push_back(insert(std::move(container)));
    return true;
  }

  // False when members repeat and repeats are refused.
  bool foldDuplicates(Json::object_t& members) const {
    if (members.size() < 2) return true;
    std::unordered_map<std::string, std::size_t> first;
    first.reserve(members.size());
    bool duplicates = false;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (!first.emplace((members.begin() + i)->first, i).second) duplicates = true;
    }
    if (!duplicates) return true;
    if (repeated_ == RepeatedMembers::refused) return false;
    // Each key keeps its first place and later values overwrite it there: a=1, b=2, a=3 becomes
    // a=3, b=2.
    Json::object_t folded;
    std::unordered_map<std::string, std::size_t> position;
    for (auto& [key, value] : members) {
      const auto found = position.find(key);
      if (found != position.end()) {
        (folded.begin() + found->second)->second = std::move(value);
      } else {
        position.emplace(key, folded.size());
        folded.emplace_back(key, std::move(value));
      }
    }
    members.swap(folded);
    return true;
  }

  RepeatedMembers repeated_;
  bool tooDeep_ = false;
  Json root_;
  std::vector<Json*> stack_;
  std::string key_;
  std::string error_;
};

}  // namespace

JsonTooDeepError::JsonTooDeepError()
    : FormatError(QStringLiteral("JSON nests deeper than %1 levels.").arg(kMaxJsonDepth)) {}

Json parseJson(std::string_view text, RepeatedMembers repeated) {
  // The library reads a NUL as the end of the text: whatever follows would
  // be dropped unread. JSON text never holds one, not even in a string.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    throw FormatError(QStringLiteral("The text holds a NUL byte at offset %1, which JSON never holds.").arg(nul));
  }
  OrderedBuilder builder(repeated);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
  // Must come before the general check: open() sets no error text, so excess depth would otherwise
  // be reported as malformed JSON.
  if (builder.tooDeep()) throw JsonTooDeepError();
  if (!parsed || !builder.error().empty()) {
    throw FormatError(
        QString::fromStdString(builder.error().empty() ? std::string("Malformed JSON.") : builder.error()));
  }
  return builder.take();
}

const std::string* textMember(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  // The pointer leads into the object itself, so it lasts only while that member stays unchanged.
  return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// An absent member and an empty text look alike here; textMember tells them apart.
QString textMemberOrEmpty(const Json& object, const char* name) {
  const std::string* text = textMember(object, name);
  return text ? QString::fromStdString(*text) : QString();
}

bool holdsNulCharacter(const Json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().find('\0') != std::string::npos;
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      if (name.find('\0') != std::string::npos || holdsNulCharacter(member)) return true;
    }
  } else if (value.is_array()) {
    for (const Json& item : value) {
      if (holdsNulCharacter(item)) return true;
    }
  }
  return false;
}

}  // namespace carvelo
