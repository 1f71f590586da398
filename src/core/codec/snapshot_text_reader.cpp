/*
 * Reads the JSON text of a whole stored snapshot, or of one record, straight into the record
 * structs, without building a tree of values first. SnapshotTextReader starts a Records over the
 * text; Records chooses the members of each kind and checks their values, while its Cursor moves
 * through the bytes. Whatever lies outside the narrow form accepted here throws FastReadFallback,
 * which leaves the text to the tree reader instead of judging it. The scratch buffer and the
 * interner belong to the reader and outlive each Records, so their memory and the shared texts
 * carry over from one record to the next.
 */
#include "core/codec/snapshot_text_reader.h"

#include "core/codec/stored_record_json.h"
#include "plain/strict_utf8.h"

#include <QHashFunctions>
#include <QSet>

#include <emmintrin.h>
#include <array>
#include <cstring>
#include <string_view>

namespace carvelo {

namespace snapshot_text {

// An empty text counts as blank too, so nonblank() refuses both "" and "  " with this one test.
bool blank(const QString& text) {
  for (const QChar c : text) {
    if (!c.isSpace()) return false;
  }
  return true;
}

}  // namespace snapshot_text
namespace {

using snapshot_text::blank;

// Longer texts are rarely repeated; they are not worth a table slot.
constexpr std::size_t kMaxInterned = 256;

// Being noreturn lets the callers end a branch with it and return no value. The exception may come
// from deep inside an object, so a half-filled record is dropped on the way out.
[[noreturn]] void fallback() { throw FastReadFallback{}; }

// The text the tree reader makes of "" (QString::fromStdString).
const QString& emptyText() {
  // Built once and then shared; make() returns it for zero bytes, so both readers give the same
  // value for "".
  static const QString empty = QString::fromStdString(std::string());
  return empty;
}

// Days from 1970-01-01 to a Gregorian date, negative before it. The year is taken to begin in
// March, which puts the leap day at its very end. For 1970-01-01: y = 1969, era = 4, yoe = 369,
// doy = 306, doe = 135080, and 4 * 146097 + 135080 - 719468 = 0.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // January and February belong to the March-based year that began in the previous calendar year.
  y -= m <= 2 ? 1 : 0;
  // Division truncates towards zero, so a negative year is shifted first to round down: -1 gives
  // -400 / 400 = -1, not 0. This keeps yoe within 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: April
  // gives 155 / 5 = 31, May gives 308 / 5 = 61.
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  // No term for the 400-year leap day is needed: it is the last day of the era and is reached
  // through doy.
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 days make 400 years; 719468 is the distance from 0000-03-01 to 1970-01-01.
  return era * 146097 + doe - 719468;
}

// One JSON text; the position only moves forward.
struct Str {
  // Points either into the JSON text or into the scratch buffer. In the second case the next
  // string that needs decoding overwrites it, so the bytes must be compared or copied before
  // another string is read.
  const char* data;
  std::size_t size;
  bool ascii;  // every byte below 0x80 (escapes decoded)
  std::string_view view() const { return {data, size}; }
};

// A forward reader of JSON tokens that owns neither the text nor the scratch buffer; both must
// outlive it. Whitespace is skipped before a token, never after it, so each method may start right
// behind the previous value.
class Cursor {
 public:
  Cursor(std::string_view text, std::string& scratch)
      : p_(text.data()), end_(text.data() + text.size()), scratch_(scratch) {}

  void ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // Falls back at the end of the text, so a caller always gets a real character. That character
  // stays unread.
  char peek() {
    ws();
    if (p_ == end_) fallback();
    return *p_;
  }
  void expect(char c) {
    if (peek() != c) fallback();
    ++p_;
  }
  // On a mismatch only whitespace has been passed, so the caller can still try another token at
  // the same place.
  bool consume(char c) {
    if (peek() != c) return false;
    ++p_;
    return true;
  }
  // A value that begins with n can only be null: "nul" falls back here and does not return false,
  // which would send the caller on to read a value of another type.
  bool null() {
    if (peek() != 'n') return false;
    word("null");
    return true;
  }
  // Whatever does not begin with t has to be the word false, so a number or a text falls back in
  // word().
  bool boolean() {
    if (peek() == 't') {
      word("true");
      return true;
    }
    word("false");
    return false;
  }
  // Called after the outermost value; only whitespace may follow it.
  void end() {
    ws();
    if (p_ != end_) fallback();
  }

  // Plain integers only: a fraction, an exponent or more than 18 digits is
  // left to the tree reader.
  std::int64_t integer() {
    ws();
    const char* q = p_;
    const bool negative = q < end_ && *q == '-';
    if (negative) ++q;
    if (q == end_ || *q < '0' || *q > '9') fallback();
    std::int64_t value = 0;
    // A leading zero ends the number at once. For "012" the value is 0 and the position stays at
    // the 1, where the caller's next expect() or end() falls back.
    if (*q == '0') {
      ++q;
    } else {
      const char* first = q;
      while (q < end_ && *q >= '0' && *q <= '9') {
        // Leaves before a 19th digit could overflow the sum.
        if (q - first == 18) fallback();
        value = value * 10 + (*q++ - '0');
      }
    }
    if (q < end_ && (*q == '.' || *q == 'e' || *q == 'E')) fallback();
    p_ = q;
    return negative ? -value : value;
  }

  // A text of plain ASCII without escapes is returned as a view of the input, with no copy. Any
  // other goes through decoded() and comes back as a view of the scratch buffer, valid until the
  // next decoded text.
  Str string() {
    expect('"');
    const char* q = p_;
    // Sixteen bytes at a time: stop at a quote, a backslash, a control
    // character or a byte of 0x80 and above (negative as signed).
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // Only full blocks are loaded, so nothing past end_ is read; the shorter rest is left to the
    // loop below.
    while (end_ - q >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i stop =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
      // Bit i of the mask stands for byte i, so the count of trailing zeros is the distance to the
      // first stop: a quote at byte 5 and another at byte 9 give 5.
      const int mask = _mm_movemask_epi8(stop);
      if (mask != 0) {
        q += __builtin_ctz(static_cast<unsigned>(mask));
        break;
      }
      q += 16;
    }
    // Finishes the last bytes of the text. After a stop found in a block it ends at once, since
    // that byte fails this condition as well.
    while (q < end_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20 &&
           static_cast<unsigned char>(*q) < 0x80) {
      ++q;
    }
    if (q == end_) fallback();
    if (*q == '"') {
      const Str text{p_, static_cast<std::size_t>(q - p_), true};
      p_ = q + 1;
      return text;
    }
    // Here q is at a backslash, a control character or a byte of 0x80 and above; decoded() goes on
    // from there and refuses the control character.
    return decoded(q);
  }

  // The members of one object; `member` reads the value of the name at the
  // given index. A name twice or an unknown name is left to the tree reader.
  template <std::size_t N, typename Member>
  std::uint32_t object(const std::array<std::string_view, N>& names, Member member) {
    // Each name owns one bit of the 32-bit result.
    static_assert(N <= 32);
    expect('{');
    std::uint32_t seen = 0;
    // An empty object is no error here: the caller compares the returned bits with the members it
    // needs.
    if (consume('}')) return seen;
    // The name expected next. Members written in the order of `names` match on the first
    // comparison; one out of order costs a search, after which the guess goes on from the place
    // found.
    std::size_t next = 0;
    do {
      // The name may lie in the scratch buffer, so it is turned into an index before member()
      // reads a value that could overwrite it.
      const std::string_view key = string().view();
      std::size_t found = N;
      if (next < N && names[next] == key) {
        found = next;
      } else {
        for (std::size_t i = 0; i < N; ++i) {
          if (names[i] == key) {
            found = i;
            break;
          }
        }
      }
      if (found == N) fallback();
      const std::uint32_t bit = std::uint32_t(1) << found;
      if (seen & bit) fallback();
      seen |= bit;
      next = found + 1;
      expect(':');
      member(found);
    } while (consume(','));
    // A comma before the brace falls back earlier, because after each comma string() requires a
    // quote.
    expect('}');
    return seen;
  }

  template <typename Element>
  void array(Element element) {
    // `element` must read exactly one value. It also runs after a trailing comma, finds the
    // bracket where a value should be, and falls back if it asks for a value.
    expect('[');
    if (consume(']')) return;
    do {
      element();
    } while (consume(','));
    expect(']');
  }

 private:
  // Compares only the bytes of the word. In "nullx" the word matches, and the x is refused by
  // whatever token the caller asks for next.
  void word(const char* text) {
    const std::size_t size = std::strlen(text);
    if (static_cast<std::size_t>(end_ - p_) < size || std::memcmp(p_, text, size) != 0) fallback();
    p_ += size;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    fallback();
  }

  // Moves the caller's q past the four digits. The length is tested once up front, so the loop
  // cannot run over the end.
  unsigned hex4(const char*& q) {
    if (end_ - q < 4) fallback();
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) value = value * 16 + static_cast<unsigned>(hexDigit(*q++));
    return value;
  }

  // Takes a code point up to 0x10FFFF; surrogates have been refused or combined before the call.
  // Example: 0xE9 is below 0x800 and becomes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
  void appendUtf8(unsigned cp) {
    if (cp < 0x80) {
      scratch_.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      scratch_.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      scratch_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      scratch_.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      scratch_.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      scratch_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      scratch_.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      scratch_.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      scratch_.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      scratch_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Copies the plain run before q, then the rest with its escapes resolved, up to the closing
  // quote. p_ stays at the start of the text until the quote is found.
  Str decoded(const char* q) {
    scratch_.assign(p_, q);
    bool ascii = true;
    while (true) {
      if (q == end_) fallback();
      const auto c = static_cast<unsigned char>(*q);
      if (c == '"') break;
      if (c < 0x20) fallback();
      if (c >= 0x80) {
        // Well-formed UTF-8 as the JSON lexer requires it.
        const std::size_t size = utf8SequenceLength(std::string_view(q, static_cast<std::size_t>(end_ - q)));
        // Zero means the bytes at q begin no well-formed sequence, or one that is cut off by the
        // end of the text.
        if (size == 0) fallback();
        scratch_.append(q, size);
        q += static_cast<std::ptrdiff_t>(size);
        // Makes make() convert from UTF-8 later instead of taking each byte for one character.
        ascii = false;
        continue;
      }
      if (c != '\\') {
        scratch_.push_back(static_cast<char>(c));
        ++q;
        continue;
      }
      // The byte after the backslash must exist before q[1] is read.
      if (end_ - q < 2) fallback();
      const char e = q[1];
      q += 2;
      switch (e) {
        case '"':
          scratch_.push_back('"');
          break;
        case '\\':
          scratch_.push_back('\\');
          break;
        case '/':
          scratch_.push_back('/');
          break;
        case 'b':
          scratch_.push_back('\b');
          break;
        case 'f':
          scratch_.push_back('\f');
          break;
        case 'n':
          scratch_.push_back('\n');
          break;
        case 'r':
          scratch_.push_back('\r');
          break;
        case 't':
          scratch_.push_back('\t');
          break;
        case 'u': {
          unsigned cp = hex4(q);
          // A low surrogate is valid only after a high one, and that pair is consumed below.
          if (cp >= 0xDC00 && cp <= 0xDFFF) fallback();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - q < 2 || q[0] != '\\' || q[1] != 'u') fallback();
            q += 2;
            const unsigned low = hex4(q);
            if (low < 0xDC00 || low > 0xDFFF) fallback();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          if (cp >= 0x80) ascii = false;
          appendUtf8(cp);
          break;
        }
        default:
          fallback();
      }
    }
    p_ = q + 1;
    // The pointer is taken after the last append, since an append may have moved the buffer.
    return {scratch_.data(), scratch_.size(), ascii};
  }

  // The next unread byte. integer() and the string readers work on a copy and store it back only
  // once the value is complete.
  const char* p_;
  const char* end_;
  std::string& scratch_;
};

// The canonical ISO text of the reader (YYYY-MM-DDTHH:MM:SS.mmm, three more
// digits only when they are not all zero, then an optional Z).
std::optional<DateTime> canonicalDate(const Str& text, int minYear, int maxYear) {
  const std::size_t size = text.size;
  const char* s = text.data;
  const bool utc = size > 0 && s[size - 1] == 'Z';
  // 23 characters are a date with three decimals, 26 one with six. Testing the length first keeps
  // all the fixed indexes below inside the text.
  const std::size_t body = utc ? size - 1 : size;
  if (body != 23 && body != 26) return std::nullopt;
  const auto digit = [s](std::size_t i) { return s[i] >= '0' && s[i] <= '9'; };
  const auto number = [s](std::size_t at, std::size_t width) {
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) value = value * 10 + (s[at + i] - '0');
    return value;
  };
  // The places that must hold a digit in both lengths. They are checked before number() is used,
  // as it subtracts '0' without looking.
  static constexpr std::array<std::size_t, 17> digits{0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22};
  for (const std::size_t i : digits) {
    if (!digit(i)) return std::nullopt;
  }
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != '.') {
    return std::nullopt;
  }
  // Milliseconds scaled to microseconds: ".250" gives 250000, and ".250004" adds 4 below.
  int micro = number(20, 3) * 1000;
  if (body == 26) {
    if (!digit(23) || !digit(24) || !digit(25)) return std::nullopt;
    const int extra = number(23, 3);
    // ".250000" is not canonical: the short form ".250" stands for the same moment, and only one
    // spelling of it is accepted.
    if (extra == 0) return std::nullopt;
    micro += extra;
  }
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  const int hour = number(11, 2);
  const int minute = number(14, 2);
  const int second = number(17, 2);
  // A second of 60 is refused too, so leap seconds never reach the sum below.
  if (year < minYear || year > maxYear || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  static constexpr std::array<int, 12> monthDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The days of the month, with one more for a leap February: 29 February passes for 2000 but not
  // for 1900, which divides by 100 and not by 400.
  if (day > monthDays[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
  // The LL factors keep the time of day in 64 bits, where its microseconds need more than 32.
  // 1970-01-02T00:00:01.500 gives one day plus 1500000.
  const std::int64_t micros = daysFromCivil(year, month, day) * DateTime::kMicrosPerDay +
                              ((hour * 60LL + minute) * 60LL + second) * 1000000LL + micro;
  // The Z only selects the kind; the digits are taken as they stand, with no shift to another
  // zone.
  return DateTime::fromFieldMicros(micros, utc ? DateTimeKind::utc : DateTimeKind::wallClock);
}

// The readers of every record kind over one text.
class Records {
 public:
  Records(std::string_view text, std::string& scratch, TextInterner& interner)
      : c(text, scratch), interner_(interner) {}

  Cursor c;

  // Turns the bytes into a QString of its own or a shared one, so the result no longer depends on
  // the scratch buffer.
  QString make(const Str& s, bool intern) {
    if (s.size == 0) return emptyText();
    // Decided before interning, because the interner builds its texts from Latin-1 and would turn
    // each byte of a UTF-8 sequence into a character.
    if (!s.ascii) return QString::fromUtf8(s.data, static_cast<qsizetype>(s.size));
    if (intern && s.size <= kMaxInterned) return interner_.intern(s.data, s.size);
    return QString::fromLatin1(s.data, static_cast<qsizetype>(s.size));
  }

  // Applies no limit on length or content; used where this reader sets none, as in the ledger
  // records and the maps.
  QString anyText(bool intern) { return make(c.string(), intern); }

  // Neighbouring records often repeat a text (the lines of one sale): the
  // last text read at the same place is checked before the table.
  enum Recent {
    lineInvoice,
    lineReference,
    lineMedicine,
    lineBatch,
    movementReference,
    movementMedicine,
    movementBatch,
    kRecentPlaces
  };
  // Each place indexes one remembered text in the interner, so the list above cannot outgrow the
  // room kept there.
  static_assert(kRecentPlaces <= TextInterner::kRecentPlaces);

  // The UTF-16 text against ASCII bytes of the same length.
  static bool sameAscii(const QString& text, const Str& s) {
    // The caller has compared the lengths already; this loop relies on that for its bounds.
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    for (std::size_t i = 0; i < s.size; ++i) {
      if (units[i] != static_cast<unsigned char>(s.data[i])) return false;
    }
    return true;
  }

  // `intern` is for texts of few distinct values: a table of every id would
  // cost more time than the memory it saves.
  QString recentText(Recent place, bool nonempty = true, bool intern = true) {
    const Str s = c.string();
    // A reference into the interner, so the last text is still known when the next record is read
    // by another Records.
    QString& last = interner_.recent(place);
    // A hit skips the checks below. That holds because a text is remembered only after passing
    // them, and each place is read with one fixed `nonempty`; using a place with two settings
    // would break it.
    if (s.ascii && s.size != 0 && static_cast<std::size_t>(last.size()) == s.size && sameAscii(last, s)) {
      return last;
    }
    // For ASCII the byte count equals the length in UTF-16 units, so an overlong text is refused
    // before it is converted. Other texts can be measured only afterwards.
    if (s.ascii && s.size > static_cast<std::size_t>(kMaxStoredText)) fallback();
    QString value = make(s, intern);
    if (value.size() > kMaxStoredText || (nonempty && blank(value))) fallback();
    last = value;
    return value;
  }

  // `max` counts UTF-16 units, not bytes: "é" takes two bytes but counts as one. ASCII texts are
  // measured before conversion, others after it.
  QString text(qsizetype max, bool intern) {
    const Str s = c.string();
    if (s.ascii && static_cast<qsizetype>(s.size) > max) fallback();
    QString value = make(s, intern);
    if (value.size() > max) fallback();
    return value;
  }

  QString nonblank(qsizetype max, bool intern) {
    QString value = text(max, intern);
    if (blank(value)) fallback();
    return value;
  }

  // Null means absent; a text that is present must still not be blank.
  std::optional<QString> optionalNonblank(bool intern) {
    if (c.null()) return std::nullopt;
    return nonblank(kMaxStoredText, intern);
  }

  // Both bounds are inclusive. A value outside them falls back, so it is never clamped.
  std::int64_t integer(std::int64_t min, std::int64_t max) {
    const std::int64_t value = c.integer();
    if (value < min || value > max) fallback();
    return value;
  }

  DateTime date() {
    const auto value = canonicalDate(c.string(), kMinStoredYear, kMaxStoredYear);
    if (!value) fallback();
    return *value;
  }

  // Ledger dates may be any ISO form; only the canonical one is read here.
  DateTime ledgerDate() {
    const auto value = canonicalDate(c.string(), 1, 9999);
    if (!value) fallback();
    return *value;
  }

  // The position in `names` is cast to the enum, so the names must stand in the order of the
  // enum's values. A change to one needs the same change to the other.
  template <typename Enum, std::size_t N>
  Enum enumeration(const std::array<std::string_view, N>& names) {
    const std::string_view value = c.string().view();
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == value) return static_cast<Enum>(i);
    }
    fallback();
  }

  ConfirmationStatus status() {
    static constexpr std::array<std::string_view, 3> names{"confirmed", "pending", "rejected"};
    return enumeration<ConfirmationStatus>(names);
  }
  MovementKind movementKind() {
    static constexpr std::array<std::string_view, 3> names{"purchase", "sale", "adjustment"};
    return enumeration<MovementKind>(names);
  }
  PartyKind partyKind() {
    static constexpr std::array<std::string_view, 2> names{"customer", "supplier"};
    return enumeration<PartyKind>(names);
  }

  // Null gives no price. An object must hold all three members, though in any order.
  std::optional<MedicinePrice> price() {
    if (c.null()) return std::nullopt;
    static constexpr std::array<std::string_view, 3> names{"originalMinor", "currency", "rateVersion"};
    MedicinePrice price;
    const std::uint32_t seen = c.object(names, [&](std::size_t field) {
      switch (field) {
        case 0:
          price.originalMinor = c.integer();
          break;
        case 1: {
          const std::string_view currency = c.string().view();
          if (currency == "NPR") {
            price.currency = MedicineCurrency::npr;
          } else if (currency == "INR") {
            price.currency = MedicineCurrency::inr;
          } else {
            fallback();
          }
          break;
        }
        default:
          price.rateVersion = c.integer();
      }
    });
    // 7 is 1 + 2 + 4, the bits of the three names.
    if (seen != 7) fallback();
    return price;
  }

  // The names are free here, so there is no list to match and no bits to collect; each pair goes
  // to insert() in the order of the text.
  void map(StringMap& map, bool internKeys, bool internValues) {
    c.expect('{');
    if (c.consume('}')) return;
    do {
      // The key becomes a QString before the value is read, because both may be decoded into the
      // same scratch buffer.
      const QString key = anyText(internKeys);
      c.expect(':');
      map.insert(key, anyText(internValues));
    } while (c.consume(','));
    c.expect('}');
  }

  // One record body: the whole text is checked before the record joins its list.
  template <typename Record, typename List>
  void take(Record record, List& target) {
    // Comes before the append: text left over after the record throws while the list is still
    // unchanged.
    c.end();
    target.append(std::move(record));
  }

  // A record of a StoredRecord kind by its stored members.
  template <typename Record>
  Record stored() {
    static constexpr StoredNames<Record> kNames = storedNames<Record>();
    // One bit for each name: five names give (1 << 5) - 1 = 31.
    static constexpr std::uint32_t kAll = (std::uint32_t(1) << kNames.names.size()) - 1;
    Record record;
    const std::uint32_t seen = c.object(kNames.names, [&](std::size_t field) {
      // The index found by the cursor selects the member, and the type of that member selects the
      // read() overload below.
      visitStoredMember(record, field, [this](const StoredMember& member, auto& value) { read(member, value); });
    });
    // A name may be missing only if its bit is in `omissible`. With five names and omissible 16,
    // seen 15 passes (15 | 16 = 31), while seen 14 falls back.
    if ((seen | kNames.omissible) != kAll) fallback();
    return record;
  }

  // Members marked distinct are not interned: a text that hardly repeats would only fill the
  // table.
  void read(const StoredMember& member, QString& value) {
    value = member.nonblank ? nonblank(member.max, !member.distinct) : text(member.max, !member.distinct);
  }
  void read(const StoredMember& member, std::optional<QString>& value) {
    if (c.null()) return value.reset();
    // Creates the text in place and hands it to the overload above, so an optional text follows
    // the same rules once it is not null.
    read(member, value.emplace());
  }
  void read(const StoredMember& member, std::int64_t& value) { value = integer(member.min, member.max); }
  void read(const StoredMember& member, std::optional<std::int64_t>& value) {
    if (c.null()) return value.reset();
    value = integer(member.min, member.max);
  }
  void read(const StoredMember&, std::optional<MedicinePrice>& value) { value = price(); }
  void read(const StoredMember&, DateTime& value) { value = date(); }

  Sale sale() {
    static constexpr std::array<std::string_view, 12> names{"id",
                                                            "invoice",
                                                            "customer",
                                                            "date",
                                                            "totalMinor",
                                                            "paidMinor",
                                                            "discountMinor",
                                                            "discountBasisPoints",
                                                            "invoiceDetails",
                                                            "invoiceNumber",
                                                            "invoiceSerial",
                                                            "fiscalYear"};
    Sale s;
    // Kept apart until the object is complete, as paidMinor may come before the totalMinor it is
    // compared with.
    std::int64_t paid = 0;
    const std::uint32_t seen = c.object(names, [&](std::size_t field) {
      switch (field) {
        case 0:
          s.id = nonblank(kMaxStoredText, false);
          break;
        case 1:
          s.invoice = text(kMaxStoredText, false);
          break;
        case 2:
          s.customer = text(kMaxStoredText, true);
          break;
        case 3:
          s.date = date();
          break;
        case 4:
          s.totalMinor = integer(0, kMaxSafeInteger);
          break;
        case 5:
          paid = integer(0, kMaxSafeInteger);
          break;
        case 6:
          s.discountMinor = integer(0, kMaxSafeInteger);
          break;
        case 7:
          s.discountBasisPoints = integer(0, 10000);
          break;
        case 8:
          // Null leaves invoiceDetails unset, which differs from an empty object: that gives a map
          // without entries.
          if (!c.null()) {
            StringMap details;
            map(details, true, true);
            s.invoiceDetails = std::move(details);
          }
          break;
        case 9:
          s.invoiceNumber = text(kMaxStoredText, false);
          break;
        case 10:
          s.invoiceSerial = integer(0, 999999);
          break;
        default:
          s.fiscalYear = text(kMaxStoredText, true);
      }
    });
    // 0x3F covers the first six names, id to paidMinor; the others may be missing. The amount paid
    // may equal the total but not exceed it.
    if ((seen & 0x3F) != 0x3F || paid > s.totalMinor) fallback();
    // 0xE00 is bits 9, 10 and 11: invoiceNumber, invoiceSerial and fiscalYear. They come together
    // or not at all; a sale with only one or two of them falls back.
    const std::uint32_t issued = seen & 0xE00;
    if (issued != 0 && issued != 0xE00) fallback();
    // The three optionals can be dereferenced because their bits were all found set. The number
    // must also agree with the serial and the fiscal year.
    if (issued != 0 &&
        !validIssuedInvoiceNumber(s.invoiceNumber->toStdString(), *s.invoiceSerial, s.fiscalYear->toStdString())) {
      fallback();
    }
    s.paidMinor = paid;
    return s;
  }

  // The common members of a line; `extra` reads the eleventh.
  template <typename Line, typename Extra>
  Line line(std::string_view extraName, Extra extra) {
    // Built for each call because the last name differs between sale and purchase lines; the ten
    // before it are shared.
    const std::array<std::string_view, 11> names{
        "id",       "invoiceId",      "reference",     "date",   "medicineId", "batchId",
        "quantity", "unitPriceMinor", "discountMinor", "status", extraName};
    Line l;
    const std::uint32_t seen = c.object(names, [&](std::size_t field) {
      switch (field) {
        case 0:
          l.id = nonblank(kMaxStoredText, false);
          break;
        case 1:
          // Lines of one invoice tend to follow each other, so only the last text is compared and
          // the id is kept out of the table.
          l.invoiceId = recentText(lineInvoice, true, false);
          break;
        case 2:
          l.reference = recentText(lineReference, false, false);
          break;
        case 3:
          l.date = date();
          break;
        case 4:
          l.medicineId = recentText(lineMedicine);
          break;
        case 5:
          l.batchId = recentText(lineBatch);
          break;
        case 6:
          l.quantity = integer(1, kMaxStoredUnits);
          break;
        case 7:
          l.unitPriceMinor = integer(0, kMaxStoredPriceMinor);
          break;
        case 8:
          l.discountMinor = integer(0, kMaxSafeInteger);
          break;
        case 9:
          l.status = status();
          break;
        default:
          extra(l);
      }
    });
    // 0x2FF is bits 0 to 7 and bit 9. Missing are bit 8, discountMinor, and bit 10, the extra
    // name: both may be left out and then keep the value the record was created with.
    if ((seen & 0x2FF) != 0x2FF) fallback();
    return l;
  }

  // particulars may be absent or null; both leave the member as the record was created.
  SaleLine saleLine() {
    return line<SaleLine>("particulars", [&](SaleLine& l) {
      if (!c.null()) l.particulars = anyText(true);
    });
  }

  PurchaseLine purchaseLine() {
    return line<PurchaseLine>("originalPrice", [&](PurchaseLine& l) { l.originalPrice = price(); });
  }

  StockMovement movement() {
    static constexpr std::array<std::string_view, 10> names{
        "id", "date", "reference", "medicineId", "batchId", "kind", "quantity", "lineId", "unitPriceMinor", "status"};
    StockMovement m;
    const std::uint32_t seen = c.object(names, [&](std::size_t field) {
      switch (field) {
        case 0:
          m.id = nonblank(kMaxStoredText, false);
          break;
        case 1:
          m.date = date();
          break;
        case 2:
          m.reference = recentText(movementReference, false, false);
          break;
        case 3:
          m.medicineId = recentText(movementMedicine);
          break;
        case 4:
          m.batchId = recentText(movementBatch);
          break;
        case 5:
          m.kind = movementKind();
          break;
        case 6:
          // Signed, unlike the quantity of a line: stock that leaves is negative. The sign is
          // compared with the kind once both are known.
          m.quantity = integer(-kMaxStoredUnits, kMaxStoredUnits);
          break;
        case 7:
          m.lineId = optionalNonblank(false);
          break;
        case 8:
          m.unitPriceMinor = integer(0, kMaxStoredPriceMinor);
          break;
        default:
          m.status = status();
      }
    });
    // All ten names are required. A movement without a line must still carry lineId, as null.
    if (seen != 0x3FF) fallback();
    // Checked after the object because kind and quantity may come in either order. A purchase
    // needs a quantity above zero and a sale one below zero; an adjustment may have either sign or
    // be zero.
    if (m.kind == MovementKind::purchase && m.quantity <= 0) fallback();
    if (m.kind == MovementKind::sale && m.quantity >= 0) fallback();
    return m;
  }

  // Requires all five names but sets no limits on the texts. For a whole document the values are
  // judged later, by ledgerRecordsFault in ledger().
  Party party() {
    static constexpr std::array<std::string_view, 5> names{"id", "name", "kind", "phone", "address"};
    Party p;
    const std::uint32_t seen = c.object(names, [&](std::size_t field) {
      switch (field) {
        case 0:
          p.id = anyText(true);
          break;
        case 1:
          p.name = anyText(true);
          break;
        case 2:
          p.kind = partyKind();
          break;
        case 3:
          p.phone = anyText(false);
          break;
        default:
          p.address = anyText(false);
      }
    });
    if (seen != 0x1F) fallback();
    return p;
  }

  LedgerPayment payment() {
    static constexpr std::array<std::string_view, 6> names{"id", "partyId", "invoiceId", "amountMinor", "date", "kind"};
    LedgerPayment p;
    const std::uint32_t seen = c.object(names, [&](std::size_t field) {
      switch (field) {
        case 0:
          p.id = anyText(false);
          break;
        case 1:
          // The name partyId is required, but its value may be null, which leaves the member as
          // created.
          if (!c.null()) p.partyId = anyText(true);
          break;
        case 2:
          p.invoiceId = anyText(false);
          break;
        case 3:
          p.amountMinor = c.integer();
          break;
        case 4:
          p.date = ledgerDate();
          break;
        default:
          p.kind = partyKind();
      }
    });
    if (seen != 0x3F) fallback();
    return p;
  }

  // All twelve names are required (0xFFF). Amounts and quantity are taken as any integer the
  // cursor accepts; comparing them with each other is not done at this level.
  LedgerReturn ledgerReturn() {
    static constexpr std::array<std::string_view, 12> names{"id",        "lineId", "medicineId", "batchId",
                                                            "invoiceId", "kind",   "quantity",   "amountMinor",
                                                            "cashMinor", "date",   "restocked",  "reason"};
    LedgerReturn r;
    const std::uint32_t seen = c.object(names, [&](std::size_t field) {
      switch (field) {
        case 0:
          r.id = anyText(false);
          break;
        case 1:
          r.lineId = anyText(false);
          break;
        case 2:
          r.medicineId = anyText(true);
          break;
        case 3:
          r.batchId = anyText(true);
          break;
        case 4:
          r.invoiceId = anyText(false);
          break;
        case 5:
          r.kind = partyKind();
          break;
        case 6:
          r.quantity = c.integer();
          break;
        case 7:
          r.amountMinor = c.integer();
          break;
        case 8:
          r.cashMinor = c.integer();
          break;
        case 9:
          r.date = ledgerDate();
          break;
        case 10:
          r.restocked = c.boolean();
          break;
        default:
          r.reason = anyText(true);
      }
    });
    if (seen != 0xFFF) fallback();
    return r;
  }

  // expenseIndex is read as a plain number; whether such an expense exists cannot be told from
  // this record alone.
  ExpenseReversal reversal() {
    static constexpr std::array<std::string_view, 5> names{"id", "expenseIndex", "amountMinor", "date", "reason"};
    ExpenseReversal r;
    const std::uint32_t seen = c.object(names, [&](std::size_t field) {
      switch (field) {
        case 0:
          r.id = anyText(false);
          break;
        case 1:
          r.expenseIndex = c.integer();
          break;
        case 2:
          r.amountMinor = c.integer();
          break;
        case 3:
          r.date = ledgerDate();
          break;
        default:
          r.reason = anyText(true);
      }
    });
    if (seen != 0x1F) fallback();
    return r;
  }

  // Keeps the records in the order of the text. `read` must consume exactly one record on each
  // call.
  template <typename Record, typename Read>
  PersistentList<Record> list(Read read) {
    PersistentList<Record> records;
    c.array([&] { records.append(read()); });
    return records;
  }

  BusinessLedger ledger() {
    static constexpr std::array<std::string_view, 9> names{"parties",   "payments",         "returns",
                                                           "reversals", "saleCustomers",    "expenseLabels",
                                                           "settings",  "reminderStatuses", "commands"};
    LedgerData data;
    const std::uint32_t seen = c.object(names, [&](std::size_t field) {
      switch (field) {
        case 0:
          data.parties = list<Party>([&] { return party(); });
          break;
        case 1:
          data.payments = list<LedgerPayment>([&] { return payment(); });
          break;
        case 2:
          data.returns = list<LedgerReturn>([&] { return ledgerReturn(); });
          break;
        case 3:
          data.reversals = list<ExpenseReversal>([&] { return reversal(); });
          break;
        case 4:
          // The keys are not interned while the values are, as the same value may stand under many
          // keys.
          map(data.saleCustomers, false, true);
          break;
        case 5:
          map(data.expenseLabels, false, true);
          break;
        case 6:
          map(data.settings, false, false);
          break;
        case 7:
          map(data.reminderStatuses, false, true);
          break;
        default:
          map(data.commands, false, false);
      }
    });
    // The presence of all nine names is tested first, so ledgerRecordsFault runs only on a
    // complete ledger. Its verdict also ends in a fallback, not in an error raised here.
    if (seen != 0x1FF || ledgerRecordsFault(data)) fallback();
    return BusinessLedger(std::move(data));
  }

  // Reads one element of the list and appends it at once. Nothing is undone on failure, which is
  // enough here because snapshot() then drops the whole `data`.
  void documentRecord(DocumentList list, SnapshotData& data) {
    switch (list) {
      case DocumentList::suppliers:
        data.suppliers.append(stored<DemoSupplier>());
        break;
      case DocumentList::medicines:
        data.medicines.append(stored<Medicine>());
        break;
      case DocumentList::batches:
        data.batches.append(stored<MedicineBatch>());
        break;
      case DocumentList::sales:
        data.sales.append(sale());
        break;
      case DocumentList::receipts:
        data.receipts.append(stored<CashReceipt>());
        break;
      case DocumentList::purchases:
        data.purchases.append(stored<Purchase>());
        break;
      case DocumentList::expenses:
        data.expenses.append(stored<Expense>());
        break;
      case DocumentList::saleLines:
        data.saleLines.append(saleLine());
        break;
      case DocumentList::purchaseLines:
        data.purchaseLines.append(purchaseLine());
        break;
      case DocumentList::stockMovements:
        data.stockMovements.append(movement());
        break;
      case DocumentList::openingBalances:
        data.openingBalances.append(stored<OpeningBalance>());
        break;
    }
  }

  SnapshotData snapshot() {
    static constexpr std::array<std::string_view, 13> names{
        "ledger",    "referenceDate", "suppliers", "medicines",     "batches",        "sales",          "receipts",
        "purchases", "expenses",      "saleLines", "purchaseLines", "stockMovements", "openingBalances"};
    SnapshotData data;
    const std::uint32_t seen = c.object(names, [&](std::size_t field) {
      if (field == 0) {
        data.ledger = ledger();
      } else if (field == 1) {
        data.referenceDate = date();
      } else {
        // The names from the third on stand in the order of DocumentList, so the index less two is
        // the list: "batches" is 4 and gives 2. A new list must be added at the same place in the
        // enum, here and in kDocumentListNames.
        const auto list = static_cast<DocumentList>(field - 2);
        c.array([&] { documentRecord(list, data); });
      }
    });
    // Thirteen bits: every list must be present, even when it is empty.
    if (seen != 0x1FFF) fallback();
    return data;
  }

  SnapshotData document() {
    static constexpr std::array<std::string_view, 2> names{"version", "snapshot"};
    SnapshotData data;
    std::int64_t version = 0;
    const std::uint32_t seen = c.object(names, [&](std::size_t field) {
      if (field == 0) {
        version = c.integer();
      } else {
        data = snapshot();
      }
    });
    // Both names are needed, and only version 2 is read here. The test comes last because the
    // version may follow the snapshot in the text.
    if (seen != 3 || version != 2) fallback();
    c.end();
    return data;
  }

 private:
  TextInterner& interner_;
};

// Indexed by the value of DocumentList and searched for the way back, so the order must be that of
// the enum.
constexpr std::array<const char*, 11> kDocumentListNames{
    "suppliers", "medicines", "batches",       "sales",          "receipts",       "purchases",
    "expenses",  "saleLines", "purchaseLines", "stockMovements", "openingBalances"};
// The same rule for LedgerList.
constexpr std::array<const char*, 4> kLedgerListNames{"parties", "payments", "returns", "reversals"};

}  // namespace

// Returns the shared text for these bytes, adding it on first sight. The table uses open
// addressing: a taken slot sends the search on to the next one. The bytes must be ASCII and not
// empty, as make() sees to.
QString TextInterner::intern(const char* bytes, std::size_t size) {
  // Keeps the table at most half full, so the search below always meets a free slot and ends. With
  // 64 slots, the 33rd text gives 2 * 33 = 66 and doubles the table first. An empty table grows
  // here too, before the mask is computed.
  if (2 * (used_ + 1) > slots_.size()) grow();
  const std::string_view text(bytes, size);
  const std::size_t hash = std::hash<std::string_view>{}(text);
  // Works as a remainder because the size is a power of two: 64, then doubled each time.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    // A null text marks a free slot, so no entry may hold one.
    if (slot.text.isNull()) {
      slot.hash = hash;
      // A copy of the bytes, since the input or the scratch buffer they came from may be gone at
      // the next lookup.
      slot.bytes.assign(text);
      slot.text = QString::fromLatin1(bytes, static_cast<qsizetype>(size));
      ++used_;
      return slot.text;
    }
    // The hashes are compared first, which spares most comparisons of the bytes themselves.
    if (slot.hash == hash && slot.bytes == text) return slot.text;
  }
}

void TextInterner::grow() {
  std::vector<Slot> old = std::move(slots_);
  // Small at first: a reader of one stored record interns a handful of
  // texts, and a whole document grows the table in a few doublings.
  slots_ = std::vector<Slot>(old.empty() ? 64 : old.size() * 2);
  const std::size_t mask = slots_.size() - 1;
  for (Slot& slot : old) {
    if (slot.text.isNull()) continue;
    // The stored hash is used again, and only a free slot is looked for: the old entries are all
    // different, so no texts need comparing. used_ stays the same.
    std::size_t i = slot.hash & mask;
    while (!slots_[i].text.isNull()) i = (i + 1) & mask;
    slots_[i] = std::move(slot);
  }
}

// The result is returned only when the whole text has been accepted, so a fallback leaves the
// caller with no partial snapshot.
SnapshotData SnapshotTextReader::readDocument(std::string_view text) {
  return Records(text, scratch_, interner_).document();
}

// Appends one record to its list in `data`. The record is read and the end of the text checked
// before the append, so a fallback leaves `data` as it was and the caller can read the same text
// in another way.
void SnapshotTextReader::readRecord(DocumentList list, std::string_view json, SnapshotData& data) {
  Records records(json, scratch_, interner_);
  switch (list) {
    case DocumentList::suppliers:
      records.take(records.stored<DemoSupplier>(), data.suppliers);
      break;
    case DocumentList::medicines:
      records.take(records.stored<Medicine>(), data.medicines);
      break;
    case DocumentList::batches:
      records.take(records.stored<MedicineBatch>(), data.batches);
      break;
    case DocumentList::sales:
      records.take(records.sale(), data.sales);
      break;
    case DocumentList::receipts:
      records.take(records.stored<CashReceipt>(), data.receipts);
      break;
    case DocumentList::purchases:
      records.take(records.stored<Purchase>(), data.purchases);
      break;
    case DocumentList::expenses:
      records.take(records.stored<Expense>(), data.expenses);
      break;
    case DocumentList::saleLines:
      records.take(records.saleLine(), data.saleLines);
      break;
    case DocumentList::purchaseLines:
      records.take(records.purchaseLine(), data.purchaseLines);
      break;
    case DocumentList::stockMovements:
      records.take(records.movement(), data.stockMovements);
      break;
    case DocumentList::openingBalances:
      records.take(records.stored<OpeningBalance>(), data.openingBalances);
      break;
  }
}

// The counterpart for the four ledger lists, with the same promise that `data` changes only on
// success. Each record is read on its own; ledgerRecordsFault is not called on this path.
void SnapshotTextReader::readLedgerRecord(LedgerList list, std::string_view json, LedgerData& data) {
  Records records(json, scratch_, interner_);
  switch (list) {
    case LedgerList::parties:
      records.take(records.party(), data.parties);
      break;
    case LedgerList::payments:
      records.take(records.payment(), data.payments);
      break;
    case LedgerList::returns:
      records.take(records.ledgerReturn(), data.returns);
      break;
    case LedgerList::reversals:
      records.take(records.reversal(), data.reversals);
      break;
  }
}

// The match is exact, including case. An unknown name gives nullopt, not an exception, so the
// caller decides what it means.
std::optional<DocumentList> documentListNamed(std::string_view name) {
  for (std::size_t i = 0; i < kDocumentListNames.size(); ++i) {
    if (name == kDocumentListNames[i]) return static_cast<DocumentList>(i);
  }
  return std::nullopt;
}

std::optional<LedgerList> ledgerListNamed(std::string_view name) {
  for (std::size_t i = 0; i < kLedgerListNames.size(); ++i) {
    if (name == kLedgerListNames[i]) return static_cast<LedgerList>(i);
  }
  return std::nullopt;
}

// `list` must be one of the declared values, as it indexes the table directly. The text returned
// is static and need not be freed.
const char* nameOf(DocumentList list) { return kDocumentListNames[static_cast<std::size_t>(list)]; }

const char* nameOf(LedgerList list) { return kLedgerListNames[static_cast<std::size_t>(list)]; }

}  // namespace carvelo
