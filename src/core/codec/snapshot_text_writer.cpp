/*
 * Builds the version-2 JSON text of a snapshot in one pass, straight into a single string, and
 * separately tests whether the records would pass the reader's rules. The writer reserves a
 * guessed size, and an Out then walks the ledger and each list in a fixed order, tracking how much
 * of the string is really written. The string is cut to that length only when the Out is
 * destroyed. An unpaired surrogate in a text clears the shared lossless flag, which is set again
 * at the start of each write. The read-back test looks only at the records and neither needs nor
 * changes the writer.
 */
#include "core/codec/snapshot_text_writer.h"

#include "core/codec/snapshot_text_reader.h"
#include "core/codec/stored_record_json.h"
#include "core/support/json.h"

#include <QSet>

#include <sys/mman.h>

#include <emmintrin.h>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <type_traits>

namespace carvelo {
namespace {

using snapshot_text::blank;

// 2^53 - 1, the end of the range in which a double holds whole numbers exactly. It bounds totals
// and discounts, kMaxPrice bounds unit prices, and kMaxUnits bounds quantities and low-stock
// thresholds.
constexpr std::int64_t kMaxSafe = 9007199254740991LL;
constexpr std::int64_t kMaxPrice = 100000000;
constexpr std::int64_t kMaxUnits = 1000000;

// C++ division rounds towards zero, so negative values need a step down: for -1 and 10 the
// quotient is 0 with remainder -1, the signs differ, and the result is -1. Times before 1970 land
// on the right day this way. The divisor must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Proleptic Gregorian fields of a day count from 1970-01-01 (as QDate).
void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
  // Moves day 0 to 1 March of year 0, so that a leap day falls at the end of a counted year. Day 0
  // of the input becomes 719468 and comes out below as era 4, year 369 of that era, day 306 of
  // that year, which is 1 January 1970.
  days += 719468;
  // An era is 400 years, or 146097 days. Negative counts are lowered first so that the division
  // rounds down: day -1 gives era -1, and the day within the era stays in 0 to 146096.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters on the final day of an
  // era: 146096 - 100 + 4 - 1 is 145999, which gives year 399, where 146000 would give 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March as 0, so January is 10 and February 11; five such months in a
  // row starting at March have 153 days.
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the counted year but belong to the next calendar year, hence the
  // added 1.
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// The value names of enums.h, without building a QString per record.
const char* nameOf(ConfirmationStatus v) {
  // The enum's number is the index and is not checked here, so this table must keep the order of
  // the enumerators and the value must be in range. The two tables below work the same way.
  static const char* const names[] = {"confirmed", "pending", "rejected"};
  return names[static_cast<int>(v)];
}
const char* nameOf(MovementKind v) {
  static const char* const names[] = {"purchase", "sale", "adjustment"};
  return names[static_cast<int>(v)];
}
const char* nameOf(PartyKind v) {
  static const char* const names[] = {"customer", "supplier"};
  return names[static_cast<int>(v)];
}

// Appends to a text whose pages are claimed a few megabytes at a time.
class Out {
 public:
  explicit Out(std::string& text, bool& lossless) : s_(text), lossless_(lossless) {}
  // Drops the zero bytes that ensure() put after the written part. The string must therefore
  // outlive this object and is not ready to use before this runs.
  ~Out() { s_.resize(n_); }

  void raw(const char* text) { append(text, std::strlen(text)); }
  void raw(char c) {
    ensure(1);
    s_[n_++] = c;
  }

  // The name is copied without escaping, so it must be plain text without quotes, backslashes or
  // control characters. The three extra bytes are the two quotes and the colon.
  void key(const char* name) {
    const std::size_t size = std::strlen(name);
    ensure(size + 3);
    char* p = s_.data() + n_;
    *p++ = '"';
    std::memcpy(p, name, size);
    p[size] = '"';
    p[size + 1] = ':';
    n_ += size + 3;
  }
  // A member after the first of its object.
  void next(const char* name) {
    raw(',');
    key(name);
  }

  void integer(std::int64_t value) {
    // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so to_chars cannot
    // run out of room and its error code needs no look.
    ensure(24);
    char* p = s_.data() + n_;
    n_ += static_cast<std::size_t>(std::to_chars(p, p + 24, value).ptr - p);
  }

  void boolean(bool value) { raw(value ? "true" : "false"); }
  void null() { append("null", 4); }

  // As nlohmann's dump: quote, backslash and control characters escaped,
  // everything else (UTF-8 included) written as itself.
  void text(const QString& value) {
    const char16_t* units = reinterpret_cast<const char16_t*>(value.utf16());
    const qsizetype size = value.size();
    ensure(static_cast<std::size_t>(size) * 6 + 2);
    char* p = s_.data() + n_;
    *p++ = '"';
    qsizetype i = 0;
    const __m128i low = _mm_set1_epi16(0x20);
    const __m128i high = _mm_set1_epi16(0x7F);
    const __m128i quote = _mm_set1_epi16('"');
    const __m128i backslash = _mm_set1_epi16('\\');
    while (i < size) {
      // Eight plain ASCII units at a time; units of 0x8000 and above are
      // negative as signed and so count as below 0x20.
      while (size - i >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        // Marks units that need the slow path: below 0x20, above 0x7F, a quote or a backslash.
        // 0x7F itself passes, as it does in escaped(). One marked unit stops the block; units are
        // then taken singly, and a block of eight is tried again after each.
        const __m128i bad = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi16(v, low), _mm_cmpgt_epi16(v, high)),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)));
        if (_mm_movemask_epi8(bad) != 0) break;
        // Narrows eight units to eight bytes. They are all within 0x20 to 0x7F here, so the
        // saturating pack changes none of them, and only the low half is stored.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
        p += 8;
        i += 8;
      }
      if (i == size) break;
      const char16_t c = units[i];
      if (c >= 0x80) {
        // The rest as UTF-8, converted the way toStdString does.
        n_ = static_cast<std::size_t>(p - s_.data());
        // Starts at the first non-ASCII unit, so a surrogate pair is never split. Qt puts a
        // substitute in place of an unpaired surrogate, which is why the units are checked as well
        // as the bytes.
        const QByteArray rest = QStringView(units + i, size - i).toUtf8();
        // This may move the string, so n_ is brought up to date from p before it and p is taken
        // afresh after it. The extra byte is for the closing quote.
        ensure(static_cast<std::size_t>(rest.size()) * 6 + 1);
        p = s_.data() + n_;
        for (const char byte : rest) p = escaped(p, static_cast<unsigned char>(byte));
        // The units before i were all ASCII, so only the rest can hold surrogates.
        checkSurrogates(units + i, size - i);
        break;
      }
      p = escaped(p, static_cast<unsigned char>(c));
      ++i;
    }
    *p++ = '"';
    n_ = static_cast<std::size_t>(p - s_.data());
  }

  // Written without escaping, so it suits fixed names such as those from nameOf(), not user text.
  void text(const char* value) {
    raw('"');
    raw(value);
    raw('"');
  }

  // Bytes that are UTF-8 already; `original` is the text they came from.
  void utf8Text(const QByteArray& bytes, const QString& original) {
    ensure(static_cast<std::size_t>(bytes.size()) * 6 + 2);
    char* p = s_.data() + n_;
    *p++ = '"';
    for (const char byte : bytes) p = escaped(p, static_cast<unsigned char>(byte));
    *p++ = '"';
    n_ = static_cast<std::size_t>(p - s_.data());
    // The bytes already hold the substitute and look valid, so a lost surrogate shows only in the
    // original.
    checkSurrogates(reinterpret_cast<const char16_t*>(original.utf16()), original.size());
  }

  void textOrNull(const std::optional<QString>& value) {
    if (value) {
      text(*value);
    } else {
      null();
    }
  }

  void integerOrNull(const std::optional<std::int64_t>& value) {
    if (value) {
      integer(*value);
    } else {
      null();
    }
  }

  void date(const DateTime& value) {
    const std::int64_t micros = value.fieldMicros();
    // Rounding down keeps the time of day non-negative: one microsecond before 1970 is day -1 at
    // 23:59:59.999999, not a negative time on day 0.
    const std::int64_t days = floorDiv(micros, DateTime::kMicrosPerDay);
    int year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    // Other years do not fit the four digits written below, so the whole value goes through the
    // general conversion and is escaped as ordinary text.
    if (year < 1 || year > 9999) {
      text(value.toIsoString());
      return;
    }
    const std::int64_t inDay = micros - days * DateTime::kMicrosPerDay;
    const int micro = static_cast<int>(inDay % 1000000);
    const std::int64_t seconds = inDay / 1000000;
    // The longest form, with six fraction digits, the Z and both quotes, takes 29 bytes.
    char buffer[32];
    char* p = buffer;
    const auto digits = [&p](std::int64_t number, int width) {
      // Fills from the right and pads with zeros; a number wider than its width would lose its
      // leading digits, so each caller passes a value that fits.
      for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + number % 10);
        number /= 10;
      }
      p += width;
    };
    *p++ = '"';
    digits(year, 4);
    *p++ = '-';
    digits(month, 2);
    *p++ = '-';
    digits(day, 2);
    *p++ = 'T';
    digits(seconds / 3600, 2);
    *p++ = ':';
    digits(seconds / 60 % 60, 2);
    *p++ = ':';
    digits(seconds % 60, 2);
    *p++ = '.';
    digits(micro / 1000, 3);
    // Milliseconds are always written, the next three digits only when they are not all zero: 2000
    // microseconds give .002 and 1500 give .001500.
    if (micro % 1000 != 0) digits(micro % 1000, 3);
    if (value.isUtc()) *p++ = 'Z';
    *p++ = '"';
    append(buffer, static_cast<std::size_t>(p - buffer));
  }

  // Any currency other than npr is written as INR. The price() check further down accepts only npr
  // and inr, so another value makes the read-back test fail.
  void price(const MedicinePrice& price) {
    raw("{\"originalMinor\":");
    integer(price.originalMinor);
    raw(price.currency == MedicineCurrency::npr ? ",\"currency\":\"NPR\",\"rateVersion\":"
                                                : ",\"currency\":\"INR\",\"rateVersion\":");
    integer(price.rateVersion);
    raw('}');
  }

  // A member's value as the tree codec writes it.
  void value(const QString& v) { text(v); }
  void value(const std::optional<QString>& v) { textOrNull(v); }
  void value(std::int64_t v) { integer(v); }
  void value(const std::optional<std::int64_t>& v) { integerOrNull(v); }
  // A string literal passed to value() would land here, because pointer to bool is preferred over
  // building a QString. Enum names therefore go through text(nameOf(v)).
  void value(bool v) { boolean(v); }
  void value(const DateTime& v) { date(v); }
  void value(const MedicinePrice& v) { price(v); }
  void value(ConfirmationStatus v) { text(nameOf(v)); }
  void value(MovementKind v) { text(nameOf(v)); }
  void value(PartyKind v) { text(nameOf(v)); }

  // `,"name":value` for each name and value.
  template <typename Value, typename... Rest>
  void members(const char* name, const Value& v, const Rest&... rest) {
    next(name);
    value(v);
    if constexpr (sizeof...(rest) > 0) members(rest...);
  }
  // The object's opening and its members; the caller adds any more and closes it.
  template <typename Value, typename... Rest>
  void open(const char* name, const Value& v, const Rest&... rest) {
    raw('{');
    key(name);
    value(v);
    if constexpr (sizeof...(rest) > 0) members(rest...);
  }
  // Arguments come as name and value pairs, at least one pair, because open() writes the first
  // without a comma. An odd count does not compile.
  template <typename... Members>
  void object(const Members&... members) {
    open(members...);
    raw('}');
  }
  // A member left out when it holds nothing.
  template <typename Value>
  void memberIfSet(const char* name, const std::optional<Value>& v) {
    // Leaves out name and value together, whereas value() on an empty optional text or integer
    // writes null. It starts with a comma, so the object needs an earlier member.
    if (v) members(name, *v);
  }

 private:
  void append(const char* bytes, std::size_t size) {
    ensure(size);
    std::memcpy(s_.data() + n_, bytes, size);
    n_ += size;
  }

  // Room for `size` more bytes; the text grows within its reserve.
  void ensure(std::size_t size) {
    if (n_ + size <= s_.size()) return;
    // Resizing fills the new bytes with zeros and so touches their pages; growing by 4 MiB, capped
    // at the capacity, touches only what is soon used. If the need exceeds the capacity, the
    // larger size wins and the string reallocates, which invalidates pointers into it.
    s_.resize(std::max(n_ + size, std::min(s_.capacity(), s_.size() + (std::size_t(4) << 20))));
  }

  // Writes one byte as one, two or six bytes and returns the position after them. It checks no
  // room, so the caller must have called ensure(). Bytes from 0x80 up pass unchanged, which keeps
  // multi-byte UTF-8 whole.
  static char* escaped(char* p, unsigned char c) {
    if (c >= 0x20 && c != '"' && c != '\\') {
      *p++ = static_cast<char>(c);
      return p;
    }
    *p++ = '\\';
    switch (c) {
      case '"':
        *p++ = '"';
        return p;
      case '\\':
        *p++ = '\\';
        return p;
      case '\b':
        *p++ = 'b';
        return p;
      case '\f':
        *p++ = 'f';
        return p;
      case '\n':
        *p++ = 'n';
        return p;
      case '\r':
        *p++ = 'r';
        return p;
      case '\t':
        *p++ = 't';
        return p;
      default: {
        static const char hex[] = "0123456789abcdef";
        *p++ = 'u';
        *p++ = '0';
        *p++ = '0';
        *p++ = hex[c >> 4];
        *p++ = hex[c & 15];
        return p;
      }
    }
  }

  // A high surrogate directly followed by a low one counts as a pair and is skipped whole; any
  // other surrogate clears the flag. Nothing here sets it back to true, so one bad text marks the
  // whole output.
  void checkSurrogates(const char16_t* units, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i) {
      const char16_t c = units[i];
      if (c < 0xD800 || c > 0xDFFF) continue;
      if (c <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        ++i;
        continue;
      }
      lossless_ = false;
    }
  }

  std::string& s_;
  // Bytes really written; the string's own size runs ahead of it. It starts at 0, so the string
  // handed in should be empty.
  std::size_t n_ = 0;
  bool& lossless_;
};

template <typename Record, typename Write>
void writeElements(Out& out, const PersistentList<Record>& records, Write write) {
  out.raw('[');
  bool first = true;
  for (const Record& record : records) {
    if (!first) out.raw(',');
    first = false;
    write(out, record);
  }
  out.raw(']');
}

template <typename Record, typename Write>
void list(Out& out, const char* name, const PersistentList<Record>& records, Write write) {
  out.next(name);
  writeElements(out, records, write);
}

// A record whose members are all in its stored member table.
template <typename Record>
void writeStored(Out& out, const Record& record) {
  // The first member put also opens the object, so the record needs at least one member that is
  // written, or the closing brace would stand alone.
  bool first = true;
  const auto put = [&out, &first](const char* name, const auto& value) {
    out.raw(first ? '{' : ',');
    first = false;
    out.key(name);
    out.value(value);
  };
  forEachStoredMember(record, StoredOrder::written, [&put](const StoredMember& member, const auto& value) {
    // An empty price is left out of the object, while other empty optionals reach value() and are
    // written as null.
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::optional<MedicinePrice>>) {
      if (value) put(member.name, *value);
    } else {
      put(member.name, value);
    }
  });
  out.raw('}');
}

template <typename Record>
void storedList(Out& out, const char* name, const PersistentList<Record>& records) {
  list(out, name, records, &writeStored<Record>);
}

// Keys are not folded as in writeDetails(). Two different keys can give the same UTF-8 only if one
// holds an unpaired surrogate, and writing that key clears the lossless flag.
void map(Out& out, const char* name, const StringMap& entries) {
  out.next(name);
  out.raw('{');
  bool first = true;
  for (const auto& [key, value] : entries) {
    if (!first) out.raw(',');
    first = false;
    out.text(key);
    out.raw(':');
    out.text(value);
  }
  out.raw('}');
}

// Leaves the object open for the members of the line's own kind.
void writeLineText(Out& out, const TransactionLine& line) {
  out.open("id", line.id, "invoiceId", line.invoiceId, "reference", line.reference, "date", line.date, "medicineId",
           line.medicineId, "batchId", line.batchId, "quantity", line.quantity, "unitPriceMinor", line.unitPriceMinor,
           "discountMinor", line.discountMinor, "status", line.status);
}

// Invoice details keys are written through a JSON object, where two keys of
// the same UTF-8 fold into the first place with the last value.
void writeDetails(Out& out, const StringMap& details) {
  struct Member {
    QByteArray key;
    QString original;
    QString value;
  };
  std::vector<Member> members;
  members.reserve(static_cast<std::size_t>(details.size()));
  for (const auto& [key, value] : details) {
    QByteArray bytes = key.toUtf8();
    bool found = false;
    // Compares the encoded bytes, not the QStrings: lone surrogates D800 and D801 are different
    // keys but get the same substitute, so one member remains, holding the later value. The search
    // is linear for each key, which suits short maps.
    for (Member& member : members) {
      if (member.key == bytes) {
        member.value = value;
        found = true;
        break;
      }
    }
    if (!found) members.push_back({std::move(bytes), key, value});
  }
  out.raw('{');
  bool first = true;
  for (const Member& member : members) {
    if (!first) out.raw(',');
    first = false;
    out.utf8Text(member.key, member.original);
    out.raw(':');
    out.text(member.value);
  }
  out.raw('}');
}

void writeLedger(Out& out, const BusinessLedger& ledger) {
  out.raw('{');
  // Written by hand because list() begins with a comma, which the first member must not have.
  out.key("parties");
  writeElements(out, ledger.parties(), [](Out& o, const Party& p) {
    o.object("id", p.id, "name", p.name, "kind", p.kind, "phone", p.phone, "address", p.address);
  });
  list(out, "payments", ledger.payments(), [](Out& o, const LedgerPayment& p) {
    o.object("id", p.id, "partyId", p.partyId, "invoiceId", p.invoiceId, "amountMinor", p.amountMinor, "date", p.date,
             "kind", p.kind);
  });
  list(out, "returns", ledger.returns(), [](Out& o, const LedgerReturn& r) {
    o.object("id", r.id, "lineId", r.lineId, "medicineId", r.medicineId, "batchId", r.batchId, "invoiceId", r.invoiceId,
             "kind", r.kind, "quantity", r.quantity, "amountMinor", r.amountMinor, "cashMinor", r.cashMinor, "date",
             r.date, "restocked", r.restocked, "reason", r.reason);
  });
  list(out, "reversals", ledger.reversals(), [](Out& o, const ExpenseReversal& r) {
    o.object("id", r.id, "expenseIndex", r.expenseIndex, "amountMinor", r.amountMinor, "date", r.date, "reason",
             r.reason);
  });
  map(out, "saleCustomers", ledger.saleCustomers());
  map(out, "expenseLabels", ledger.expenseLabels());
  map(out, "settings", ledger.settings());
  map(out, "reminderStatuses", ledger.reminderStatuses());
  map(out, "commands", ledger.commands());
  out.raw('}');
}

void writeSnapshot(Out& out, const DashboardSnapshot& s) {
  // The ledger has to stay the first member: its name is part of this opening, and each later
  // member brings its own leading comma.
  out.raw("{\"version\":2,\"snapshot\":{\"ledger\":");
  writeLedger(out, s.ledger());
  out.members("referenceDate", s.referenceDate());
  storedList(out, "suppliers", s.suppliers());
  storedList(out, "medicines", s.medicines());
  storedList(out, "batches", s.batches());
  list(out, "sales", s.sales(), [](Out& o, const Sale& sale) {
    o.open("id", sale.id, "invoice", sale.invoice, "customer", sale.customer, "date", sale.date, "totalMinor",
           sale.totalMinor, "paidMinor", sale.paidMinor, "discountMinor", sale.discountMinor);
    o.memberIfSet("discountBasisPoints", sale.discountBasisPoints);
    if (sale.invoiceDetails) {
      o.next("invoiceDetails");
      writeDetails(o, *sale.invoiceDetails);
    }
    // The three invoice fields go out together or not at all. A sale holding only one or two of
    // them loses them here, and readsBackUnchanged() returns false for such a sale.
    if (sale.invoiceNumber && sale.invoiceSerial && sale.fiscalYear) {
      o.members("invoiceNumber", *sale.invoiceNumber, "invoiceSerial", *sale.invoiceSerial, "fiscalYear",
                *sale.fiscalYear);
    }
    o.raw('}');
  });
  storedList(out, "receipts", s.receipts());
  storedList(out, "purchases", s.purchases());
  storedList(out, "expenses", s.expenses());
  list(out, "saleLines", s.saleLines(), [](Out& o, const SaleLine& line) {
    writeLineText(o, line);
    o.memberIfSet("particulars", line.particulars);
    o.raw('}');
  });
  list(out, "purchaseLines", s.purchaseLines(), [](Out& o, const PurchaseLine& line) {
    writeLineText(o, line);
    o.memberIfSet("originalPrice", line.originalPrice);
    o.raw('}');
  });
  // An empty lineId stays in the object as null, since object() writes each member it is given.
  list(out, "stockMovements", s.stockMovements(), [](Out& o, const StockMovement& m) {
    o.object("id", m.id, "date", m.date, "reference", m.reference, "medicineId", m.medicineId, "batchId", m.batchId,
             "kind", m.kind, "quantity", m.quantity, "lineId", m.lineId, "unitPriceMinor", m.unitPriceMinor, "status",
             m.status);
  });
  storedList(out, "openingBalances", s.openingBalances());
  out.raw("}}");
}

// Untouched reserved pages cost no memory, so a generous guess avoids
// copying a text of hundreds of megabytes while it grows.
std::size_t sizeGuess(const DashboardSnapshot& s) {
  // Allows 512 bytes for each record or ledger map entry and 4096 for the frame: 100000 records
  // reserve 51204096 bytes. Invoice details are not counted apart from their sale. A guess that is
  // too low costs copying, not correctness, since ensure() can still grow the text.
  const BusinessLedger& l = s.ledger();
  const auto records = static_cast<std::size_t>(
      s.suppliers().size() + s.medicines().size() + s.batches().size() + s.sales().size() + s.receipts().size() +
      s.purchases().size() + s.expenses().size() + s.saleLines().size() + s.purchaseLines().size() +
      s.stockMovements().size() + s.openingBalances().size() + l.parties().size() + l.payments().size() +
      l.returns().size() + l.reversals().size() + l.saleCustomers().size() + l.expenseLabels().size() +
      l.settings().size() + l.reminderStatuses().size() + l.commands().size());
  return 4096 + records * 512;
}

// --- The reader's rules, checked on the records themselves. ---

bool fitsText(const QString& value, qsizetype max = 2000) { return value.size() <= max; }
// Lengths are in UTF-16 units, and the length is tested first so that blank() runs only on texts
// within the limit.
bool nonblank(const QString& value, qsizetype max = 2000) { return value.size() <= max && !blank(value); }
// An absent text passes, but one that is present must not be blank.
bool optionalText(const std::optional<QString>& value) { return !value || nonblank(*value); }
bool in(std::int64_t value, std::int64_t min, std::int64_t max) { return value >= min && value <= max; }
bool optionalInteger(const std::optional<std::int64_t>& value) { return !value || in(*value, 0, kMaxPrice); }

// Judges only the day's calendar year, both ends included, and takes a narrower range than
// ledgerDate().
bool date(const DateTime& value) {
  int year = 0;
  int month = 0;
  int day = 0;
  civilFromDays(floorDiv(value.fieldMicros(), DateTime::kMicrosPerDay), year, month, day);
  return year >= 1900 && year <= 2200;
}

// Ledger dates are read back with any year the ISO text can hold.
bool ledgerDate(const DateTime& value) {
  int year = 0;
  int month = 0;
  int day = 0;
  civilFromDays(floorDiv(value.fieldMicros(), DateTime::kMicrosPerDay), year, month, day);
  return year >= 1 && year <= 9999;
}

// Only the currency is judged; the amount and rate version are not looked at.
bool price(const std::optional<MedicinePrice>& value) {
  return !value || value->currency == MedicineCurrency::npr || value->currency == MedicineCurrency::inr;
}

// The cast turns a negative number into a very large one, so a single comparison covers both ends
// of the range.
bool status(ConfirmationStatus value) { return static_cast<unsigned>(value) <= 2; }
bool partyKind(PartyKind value) { return static_cast<unsigned>(value) <= 1; }

// The part shared by sale and purchase lines. A quantity of 0 fails while a unit price of 0
// passes, and the discount is not compared with the line's amount.
bool line(const TransactionLine& l) {
  return nonblank(l.id) && nonblank(l.invoiceId) && fitsText(l.reference) && date(l.date) && nonblank(l.medicineId) &&
         nonblank(l.batchId) && in(l.quantity, 1, kMaxUnits) && in(l.unitPriceMinor, 0, kMaxPrice) &&
         in(l.discountMinor, 0, kMaxSafe) && status(l.status);
}

// Payments and returned quantities must be at least 1, and the cash part of a return may not
// exceed its amount: 300 in cash on a return of 200 fails. The id checks over whole lists run only
// after the tests on single records have passed.
bool ledgerReadsBack(const BusinessLedger& ledger) {
  for (const Party& p : ledger.parties()) {
    if (!partyKind(p.kind)) return false;
  }
  for (const LedgerPayment& p : ledger.payments()) {
    if (!partyKind(p.kind) || !ledgerDate(p.date) || p.amountMinor < 1) return false;
  }
  for (const LedgerReturn& r : ledger.returns()) {
    if (!partyKind(r.kind) || !ledgerDate(r.date) || r.quantity < 1 || r.amountMinor < 0 || r.cashMinor < 0 ||
        r.cashMinor > r.amountMinor) {
      return false;
    }
  }
  for (const ExpenseReversal& r : ledger.reversals()) {
    if (!ledgerDate(r.date)) return false;
  }
  return uniqueNonBlankIds(ledger.parties()) && uniqueNonBlankIds(ledger.payments()) &&
         uniqueNonBlankIds(ledger.returns()) && uniqueNonBlankIds(ledger.reversals());
}

// Stops at the first record that fails; an empty list passes.
template <typename Record, typename Check>
bool all(const PersistentList<Record>& records, Check check) {
  for (const Record& record : records) {
    if (!check(record)) return false;
  }
  return true;
}

}  // namespace

std::string SnapshotTextWriter::write(const DashboardSnapshot& snapshot) {
  std::string text;
  text.reserve(sizeGuess(snapshot));
  // Huge pages spare a page fault per 4 KiB of a text of hundreds of MB.
  constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  // Rounds the start up and the end down to 2 MiB, so only whole huge pages inside the buffer are
  // advised. A buffer at 0x300000 with 0x600000 bytes gives 0x400000 to 0x800000.
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + text.capacity()) & ~(kHugePage - 1);
  // A small text may hold no whole huge page; the test then also keeps the unsigned difference
  // from wrapping. The call is only advice, so its result is ignored and the text is the same
  // either way.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  lossless_ = true;
  {
    // The inner scope ends this object before the return, so the string is already trimmed when it
    // is handed over.
    Out out(text, lossless_);
    writeSnapshot(out, snapshot);
  }
  return text;
}

// Runs the single date and the ledger first and stops at the first failure. Unpaired surrogates
// are not looked for here; only the writer's lossless flag reports them. References between
// records are not checked either.
bool readsBackUnchanged(const DashboardSnapshot& s) {
  if (!date(s.referenceDate()) || !ledgerReadsBack(s.ledger())) return false;
  return all(s.suppliers(), [](const DemoSupplier& r) { return nonblank(r.id) && nonblank(r.name); }) &&
         all(s.medicines(),
             [](const Medicine& m) {
               return nonblank(m.id) && nonblank(m.name, 200) && fitsText(m.generic, 200) &&
                      fitsText(m.manufacturer, 200) && fitsText(m.category, 200) && price(m.sellingPrice) &&
                      in(m.currentSellingPriceMinor, 0, kMaxPrice) && price(m.mrpPrice) &&
                      optionalInteger(m.mrpMinor) && in(m.lowStockThreshold, 0, kMaxUnits) &&
                      optionalText(m.supplierId) && fitsText(m.notes);
             }) &&
         all(s.batches(),
             [](const MedicineBatch& b) {
               return nonblank(b.id) && nonblank(b.medicineName, 200) && optionalText(b.medicineId) &&
                      optionalText(b.supplierId) && price(b.purchasePrice) && optionalInteger(b.purchaseRateMinor) &&
                      nonblank(b.batchNumber, 100) && date(b.manufacturedAt) && date(b.expiresAt) &&
                      in(b.quantity, 0, kMaxUnits) && in(b.lowStockThreshold, 0, kMaxUnits);
             }) &&
         all(s.sales(),
             [](const Sale& sale) {
               const int issued =
                   (sale.invoiceNumber ? 1 : 0) + (sale.invoiceSerial ? 1 : 0) + (sale.fiscalYear ? 1 : 0);
               // All three fields are dereferenced here, so the count must be tested first.
               if (issued == 3 && !(fitsText(*sale.invoiceNumber) && in(*sale.invoiceSerial, 0, 999999) &&
                                    fitsText(*sale.fiscalYear) &&
                                    validIssuedInvoiceNumber(sale.invoiceNumber->toStdString(), *sale.invoiceSerial,
                                                             sale.fiscalYear->toStdString()))) {
                 return false;
               }
               // The paid amount is bounded by the sale's own total, so 600 paid on a total of 500
               // fails. The basis points end at 10000, which is 100 percent.
               return (issued == 0 || issued == 3) && nonblank(sale.id) && fitsText(sale.invoice) &&
                      fitsText(sale.customer) && date(sale.date) && in(sale.totalMinor, 0, kMaxSafe) &&
                      in(sale.paidMinor, 0, sale.totalMinor) && in(sale.discountMinor, 0, kMaxSafe) &&
                      (!sale.discountBasisPoints || in(*sale.discountBasisPoints, 0, 10000));
             }) &&
         all(s.receipts(),
             [](const CashReceipt& c) {
               return date(c.date) && in(c.amountMinor, 0, kMaxSafe) && nonblank(c.saleId);
             }) &&
         all(s.purchases(),
             [](const Purchase& p) {
               return nonblank(p.id) && fitsText(p.invoice) && date(p.date) && in(p.totalMinor, 0, kMaxSafe);
             }) &&
         all(s.expenses(), [](const Expense& e) { return date(e.date) && in(e.amountMinor, 0, kMaxSafe); }) &&
         all(s.saleLines(), [](const SaleLine& l) { return line(l); }) &&
         all(s.purchaseLines(), [](const PurchaseLine& l) { return line(l) && price(l.originalPrice); }) &&
         all(s.stockMovements(),
             [](const StockMovement& m) {
               // Purchases must add stock and sales must remove it, so 0 fails for both; an
               // adjustment may have either sign or be 0. A kind outside these three gives false.
               const bool kind = m.kind == MovementKind::purchase ? m.quantity > 0
                                 : m.kind == MovementKind::sale   ? m.quantity < 0
                                                                  : m.kind == MovementKind::adjustment;
               return kind && nonblank(m.id) && date(m.date) && fitsText(m.reference) && nonblank(m.medicineId) &&
                      nonblank(m.batchId) && in(m.quantity, -kMaxUnits, kMaxUnits) && optionalText(m.lineId) &&
                      in(m.unitPriceMinor, 0, kMaxPrice) && status(m.status);
             }) &&
         all(s.openingBalances(), [](const OpeningBalance& o) {
           // Unlike a transaction line, an opening balance may have a quantity of 0.
           return date(o.date) && nonblank(o.batchId) && in(o.quantity, 0, kMaxUnits) &&
                  optionalInteger(o.purchaseRateMinor) && fitsText(o.reference);
         });
}

}  // namespace carvelo
