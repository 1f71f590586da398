#include "core/codec/snapshot_text_writer.h"

#include "core/codec/snapshot_text_reader.h"
#include "core/support/json.h"

#include <QSet>

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <emmintrin.h>

namespace carvelo {
namespace {

using snapshot_text::blank;

constexpr std::int64_t kMaxSafe = 9007199254740991LL;
constexpr std::int64_t kMaxPrice = 100000000;
constexpr std::int64_t kMaxUnits = 1000000;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Proleptic Gregorian fields of a day count from 1970-01-01 (as QDate).
void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Appends to a text whose pages are claimed a few megabytes at a time.
class Out {
 public:
  explicit Out(std::string& text, bool& lossless) : s_(text), lossless_(lossless) {}
  ~Out() { s_.resize(n_); }

  void raw(const char* text) { append(text, std::strlen(text)); }
  void raw(char c) {
    ensure(1);
    s_[n_++] = c;
  }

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
        const __m128i bad = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi16(v, low), _mm_cmpgt_epi16(v, high)),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)));
        if (_mm_movemask_epi8(bad) != 0) break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
        p += 8;
        i += 8;
      }
      if (i == size) break;
      const char16_t c = units[i];
      if (c >= 0x80) {
        // The rest as UTF-8, converted the way toStdString does.
        n_ = static_cast<std::size_t>(p - s_.data());
        const QByteArray rest = QStringView(units + i, size - i).toUtf8();
        ensure(static_cast<std::size_t>(rest.size()) * 6 + 1);
        p = s_.data() + n_;
        for (const char byte : rest) p = escaped(p, static_cast<unsigned char>(byte));
        checkSurrogates(units + i, size - i);
        break;
      }
      p = escaped(p, static_cast<unsigned char>(c));
      ++i;
    }
    *p++ = '"';
    n_ = static_cast<std::size_t>(p - s_.data());
  }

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
    const std::int64_t days = floorDiv(micros, DateTime::kMicrosPerDay);
    int year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    if (year < 1 || year > 9999) {
      text(value.toIsoString());
      return;
    }
    const std::int64_t inDay = micros - days * DateTime::kMicrosPerDay;
    const int micro = static_cast<int>(inDay % 1000000);
    const std::int64_t seconds = inDay / 1000000;
    char buffer[32];
    char* p = buffer;
    const auto digits = [&p](std::int64_t number, int width) {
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
    if (micro % 1000 != 0) digits(micro % 1000, 3);
    if (value.isUtc()) *p++ = 'Z';
    *p++ = '"';
    append(buffer, static_cast<std::size_t>(p - buffer));
  }

  void price(const MedicinePrice& price) {
    raw("{\"originalMinor\":");
    integer(price.originalMinor);
    raw(price.currency == MedicineCurrency::npr ? ",\"currency\":\"NPR\",\"rateVersion\":"
                                                : ",\"currency\":\"INR\",\"rateVersion\":");
    integer(price.rateVersion);
    raw('}');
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
    s_.resize(std::max(n_ + size, std::min(s_.capacity(), s_.size() + (std::size_t(4) << 20))));
  }

  static char* escaped(char* p, unsigned char c) {
    if (c >= 0x20 && c != '"' && c != '\\') {
      *p++ = static_cast<char>(c);
      return p;
    }
    *p++ = '\\';
    switch (c) {
      case '"': *p++ = '"'; return p;
      case '\\': *p++ = '\\'; return p;
      case '\b': *p++ = 'b'; return p;
      case '\f': *p++ = 'f'; return p;
      case '\n': *p++ = 'n'; return p;
      case '\r': *p++ = 'r'; return p;
      case '\t': *p++ = 't'; return p;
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
  std::size_t n_ = 0;
  bool& lossless_;
};

// The value names of enums.h, without building a QString per record.
const char* nameOf(ConfirmationStatus v) {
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

template <typename Record, typename Write>
void list(Out& out, const char* name, const PersistentList<Record>& records, Write write) {
  out.next(name);
  out.raw('[');
  bool first = true;
  for (const Record& record : records) {
    if (!first) out.raw(',');
    first = false;
    write(out, record);
  }
  out.raw(']');
}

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

void writeLineText(Out& out, const TransactionLine& line) {
  out.raw("{\"id\":");
  out.text(line.id);
  out.next("invoiceId");
  out.text(line.invoiceId);
  out.next("reference");
  out.text(line.reference);
  out.next("date");
  out.date(line.date);
  out.next("medicineId");
  out.text(line.medicineId);
  out.next("batchId");
  out.text(line.batchId);
  out.next("quantity");
  out.integer(line.quantity);
  out.next("unitPriceMinor");
  out.integer(line.unitPriceMinor);
  out.next("discountMinor");
  out.integer(line.discountMinor);
  out.next("status");
  out.text(nameOf(line.status));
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
  out.raw("{\"parties\":[");
  bool first = true;
  for (const Party& p : ledger.parties()) {
    if (!first) out.raw(',');
    first = false;
    out.raw("{\"id\":");
    out.text(p.id);
    out.next("name");
    out.text(p.name);
    out.next("kind");
    out.text(nameOf(p.kind));
    out.next("phone");
    out.text(p.phone);
    out.next("address");
    out.text(p.address);
    out.raw('}');
  }
  out.raw(']');
  list(out, "payments", ledger.payments(), [](Out& o, const LedgerPayment& p) {
    o.raw("{\"id\":");
    o.text(p.id);
    o.next("partyId");
    o.textOrNull(p.partyId);
    o.next("invoiceId");
    o.text(p.invoiceId);
    o.next("amountMinor");
    o.integer(p.amountMinor);
    o.next("date");
    o.date(p.date);
    o.next("kind");
    o.text(nameOf(p.kind));
    o.raw('}');
  });
  list(out, "returns", ledger.returns(), [](Out& o, const LedgerReturn& r) {
    o.raw("{\"id\":");
    o.text(r.id);
    o.next("lineId");
    o.text(r.lineId);
    o.next("medicineId");
    o.text(r.medicineId);
    o.next("batchId");
    o.text(r.batchId);
    o.next("invoiceId");
    o.text(r.invoiceId);
    o.next("kind");
    o.text(nameOf(r.kind));
    o.next("quantity");
    o.integer(r.quantity);
    o.next("amountMinor");
    o.integer(r.amountMinor);
    o.next("cashMinor");
    o.integer(r.cashMinor);
    o.next("date");
    o.date(r.date);
    o.next("restocked");
    o.boolean(r.restocked);
    o.next("reason");
    o.text(r.reason);
    o.raw('}');
  });
  list(out, "reversals", ledger.reversals(), [](Out& o, const ExpenseReversal& r) {
    o.raw("{\"id\":");
    o.text(r.id);
    o.next("expenseIndex");
    o.integer(r.expenseIndex);
    o.next("amountMinor");
    o.integer(r.amountMinor);
    o.next("date");
    o.date(r.date);
    o.next("reason");
    o.text(r.reason);
    o.raw('}');
  });
  map(out, "saleCustomers", ledger.saleCustomers());
  map(out, "expenseLabels", ledger.expenseLabels());
  map(out, "settings", ledger.settings());
  map(out, "reminderStatuses", ledger.reminderStatuses());
  map(out, "commands", ledger.commands());
  out.raw('}');
}

void writeSnapshot(Out& out, const DashboardSnapshot& s) {
  out.raw("{\"version\":2,\"snapshot\":{\"ledger\":");
  writeLedger(out, s.ledger());
  out.next("referenceDate");
  out.date(s.referenceDate());
  list(out, "suppliers", s.suppliers(), [](Out& o, const DemoSupplier& r) {
    o.raw("{\"id\":");
    o.text(r.id);
    o.next("name");
    o.text(r.name);
    o.raw('}');
  });
  list(out, "medicines", s.medicines(), [](Out& o, const Medicine& m) {
    o.raw("{\"id\":");
    o.text(m.id);
    o.next("name");
    o.text(m.name);
    o.next("generic");
    o.text(m.generic);
    o.next("manufacturer");
    o.text(m.manufacturer);
    o.next("category");
    o.text(m.category);
    o.next("currentSellingPriceMinor");
    o.integer(m.currentSellingPriceMinor);
    if (m.sellingPrice) {
      o.next("sellingPrice");
      o.price(*m.sellingPrice);
    }
    o.next("mrpMinor");
    o.integerOrNull(m.mrpMinor);
    if (m.mrpPrice) {
      o.next("mrpPrice");
      o.price(*m.mrpPrice);
    }
    o.next("lowStockThreshold");
    o.integer(m.lowStockThreshold);
    o.next("supplierId");
    o.textOrNull(m.supplierId);
    o.next("notes");
    o.text(m.notes);
    o.raw('}');
  });
  list(out, "batches", s.batches(), [](Out& o, const MedicineBatch& b) {
    o.raw("{\"id\":");
    o.text(b.id);
    o.next("medicineName");
    o.text(b.medicineName);
    o.next("medicineId");
    o.textOrNull(b.medicineId);
    o.next("supplierId");
    o.textOrNull(b.supplierId);
    o.next("purchaseRateMinor");
    o.integerOrNull(b.purchaseRateMinor);
    if (b.purchasePrice) {
      o.next("purchasePrice");
      o.price(*b.purchasePrice);
    }
    o.next("batchNumber");
    o.text(b.batchNumber);
    o.next("manufacturedAt");
    o.date(b.manufacturedAt);
    o.next("expiresAt");
    o.date(b.expiresAt);
    o.next("quantity");
    o.integer(b.quantity);
    o.next("lowStockThreshold");
    o.integer(b.lowStockThreshold);
    o.raw('}');
  });
  list(out, "sales", s.sales(), [](Out& o, const Sale& sale) {
    o.raw("{\"id\":");
    o.text(sale.id);
    o.next("invoice");
    o.text(sale.invoice);
    o.next("customer");
    o.text(sale.customer);
    o.next("date");
    o.date(sale.date);
    o.next("totalMinor");
    o.integer(sale.totalMinor);
    o.next("paidMinor");
    o.integer(sale.paidMinor);
    o.next("discountMinor");
    o.integer(sale.discountMinor);
    if (sale.discountBasisPoints) {
      o.next("discountBasisPoints");
      o.integer(*sale.discountBasisPoints);
    }
    if (sale.invoiceDetails) {
      o.next("invoiceDetails");
      writeDetails(o, *sale.invoiceDetails);
    }
    if (sale.invoiceNumber && sale.invoiceSerial && sale.fiscalYear) {
      o.next("invoiceNumber");
      o.text(*sale.invoiceNumber);
      o.next("invoiceSerial");
      o.integer(*sale.invoiceSerial);
      o.next("fiscalYear");
      o.text(*sale.fiscalYear);
    }
    o.raw('}');
  });
  list(out, "receipts", s.receipts(), [](Out& o, const CashReceipt& c) {
    o.raw("{\"date\":");
    o.date(c.date);
    o.next("amountMinor");
    o.integer(c.amountMinor);
    o.next("saleId");
    o.text(c.saleId);
    o.raw('}');
  });
  list(out, "purchases", s.purchases(), [](Out& o, const Purchase& p) {
    o.raw("{\"id\":");
    o.text(p.id);
    o.next("invoice");
    o.text(p.invoice);
    o.next("date");
    o.date(p.date);
    o.next("totalMinor");
    o.integer(p.totalMinor);
    o.raw('}');
  });
  list(out, "expenses", s.expenses(), [](Out& o, const Expense& e) {
    o.raw("{\"date\":");
    o.date(e.date);
    o.next("amountMinor");
    o.integer(e.amountMinor);
    o.raw('}');
  });
  list(out, "saleLines", s.saleLines(), [](Out& o, const SaleLine& line) {
    writeLineText(o, line);
    if (line.particulars) {
      o.next("particulars");
      o.text(*line.particulars);
    }
    o.raw('}');
  });
  list(out, "purchaseLines", s.purchaseLines(), [](Out& o, const PurchaseLine& line) {
    writeLineText(o, line);
    if (line.originalPrice) {
      o.next("originalPrice");
      o.price(*line.originalPrice);
    }
    o.raw('}');
  });
  list(out, "stockMovements", s.stockMovements(), [](Out& o, const StockMovement& m) {
    o.raw("{\"id\":");
    o.text(m.id);
    o.next("date");
    o.date(m.date);
    o.next("reference");
    o.text(m.reference);
    o.next("medicineId");
    o.text(m.medicineId);
    o.next("batchId");
    o.text(m.batchId);
    o.next("kind");
    o.text(nameOf(m.kind));
    o.next("quantity");
    o.integer(m.quantity);
    o.next("lineId");
    o.textOrNull(m.lineId);
    o.next("unitPriceMinor");
    o.integer(m.unitPriceMinor);
    o.next("status");
    o.text(nameOf(m.status));
    o.raw('}');
  });
  list(out, "openingBalances", s.openingBalances(), [](Out& o, const OpeningBalance& b) {
    o.raw("{\"date\":");
    o.date(b.date);
    o.next("batchId");
    o.text(b.batchId);
    o.next("quantity");
    o.integer(b.quantity);
    o.next("purchaseRateMinor");
    o.integerOrNull(b.purchaseRateMinor);
    o.next("reference");
    o.text(b.reference);
    o.raw('}');
  });
  out.raw("}}");
}

// Untouched reserved pages cost no memory, so a generous guess avoids
// copying a text of hundreds of megabytes while it grows.
std::size_t sizeGuess(const DashboardSnapshot& s) {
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
bool nonblank(const QString& value, qsizetype max = 2000) { return value.size() <= max && !blank(value); }
bool optionalText(const std::optional<QString>& value) { return !value || nonblank(*value); }
bool in(std::int64_t value, std::int64_t min, std::int64_t max) { return value >= min && value <= max; }
bool optionalInteger(const std::optional<std::int64_t>& value) { return !value || in(*value, 0, kMaxPrice); }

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

bool price(const std::optional<MedicinePrice>& value) {
  return !value || value->currency == MedicineCurrency::npr || value->currency == MedicineCurrency::inr;
}

bool status(ConfirmationStatus value) { return static_cast<unsigned>(value) <= 2; }
bool partyKind(PartyKind value) { return static_cast<unsigned>(value) <= 1; }

bool line(const TransactionLine& l) {
  return nonblank(l.id) && nonblank(l.invoiceId) && fitsText(l.reference) && date(l.date) && nonblank(l.medicineId) &&
         nonblank(l.batchId) && in(l.quantity, 1, kMaxUnits) && in(l.unitPriceMinor, 0, kMaxPrice) &&
         in(l.discountMinor, 0, kMaxSafe) && status(l.status);
}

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
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + text.capacity()) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  lossless_ = true;
  {
    Out out(text, lossless_);
    writeSnapshot(out, snapshot);
  }
  return text;
}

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
                      optionalText(b.supplierId) && price(b.purchasePrice) &&
                      optionalInteger(b.purchaseRateMinor) && nonblank(b.batchNumber, 100) &&
                      date(b.manufacturedAt) && date(b.expiresAt) && in(b.quantity, 0, kMaxUnits) &&
                      in(b.lowStockThreshold, 0, kMaxUnits);
             }) &&
         all(s.sales(),
             [](const Sale& sale) {
               const int issued = (sale.invoiceNumber ? 1 : 0) + (sale.invoiceSerial ? 1 : 0) +
                                  (sale.fiscalYear ? 1 : 0);
               if (issued == 3 && !(fitsText(*sale.invoiceNumber) && in(*sale.invoiceSerial, 0, 999999) &&
                                    fitsText(*sale.fiscalYear) &&
                                    validIssuedInvoiceNumber(sale.invoiceNumber->toStdString(), *sale.invoiceSerial,
                                                             sale.fiscalYear->toStdString()))) {
                 return false;
               }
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
               const bool kind = m.kind == MovementKind::purchase   ? m.quantity > 0
                                 : m.kind == MovementKind::sale     ? m.quantity < 0
                                 : m.kind == MovementKind::adjustment;
               return kind && nonblank(m.id) && date(m.date) && fitsText(m.reference) && nonblank(m.medicineId) &&
                      nonblank(m.batchId) && in(m.quantity, -kMaxUnits, kMaxUnits) && optionalText(m.lineId) &&
                      in(m.unitPriceMinor, 0, kMaxPrice) && status(m.status);
             }) &&
         all(s.openingBalances(), [](const OpeningBalance& o) {
           return date(o.date) && nonblank(o.batchId) && in(o.quantity, 0, kMaxUnits) &&
                  optionalInteger(o.purchaseRateMinor) && fitsText(o.reference);
         });
}

}  // namespace carvelo
