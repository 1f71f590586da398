/*
 * Simulates a pharmacy day by day and turns the result into a dashboard snapshot, the same one on
 * each run for a given scale. Calendar and sales quotas come first, then suppliers, medicines,
 * customers and opening stock, and then each day moves stock and money through deliveries, sales,
 * payments, adjustments, expenses and reminders. These steps share batch quantities, open balances
 * and one random stream, so their order is part of the data. Records are appended as things
 * happen, and a caller may also collect the commands behind them. Finished snapshots are cached by
 * scale.
 */
#include "large_snapshot.h"

#include "pharmacy_catalog.h"

#include "core/engine/ledger_engine.h"
#include "core/formatting/money.h"
#include "core/records/business_ledger.h"
#include "core/records/calendar.h"
#include "core/records/commands.h"
#include "core/support/medicine_text.h"
#include "core/support/wide_int.h"

#include <QDate>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace carvelo::bench {

namespace {

using namespace catalog;

// Changing the seed changes every benchmark's data; keep it fixed.
constexpr std::uint64_t kSeed = 0x434152'56454C4F31ULL;
constexpr int kDays = kLargeSnapshotDays;
constexpr int kMaxLinesPerPurchase = 18;

// The standard distributions differ between standard libraries, so every
// draw is made here from the raw 64-bit stream.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}

  std::uint64_t next() { return engine_(); }
  // Uniform in [0, n).
  std::int64_t below(std::int64_t n) {
    // Maps a raw draw r to r * n / 2^64 by keeping the upper half of the 128-bit product: r = 2^63
    // with n = 10 gives 5. One call uses exactly one raw value, whatever n is. The bound must not
    // be negative, because it is cast to unsigned.
    return static_cast<std::int64_t>((static_cast<unsigned __int128>(engine_()) * static_cast<std::uint64_t>(n)) >> 64);
  }
  // Both ends are included, so between(20, 200) picks among 181 values. The range must hold at
  // least one value, that is, high must not be below low.
  std::int64_t between(std::int64_t low, std::int64_t high) { return low + below(high - low + 1); }
  bool permille(int chance) { return below(1000) < chance; }
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(static_cast<std::int64_t>(N))];
  }
  QString uuid() {
    std::uint64_t high = next();
    std::uint64_t low = next();
    // Fixes the bits that mark a random UUID: the version digit becomes 4, and the top two bits of
    // the low half become binary 10. The other 122 bits stay as drawn.
    high = (high & ~0xF000ULL) | 0x4000ULL;
    low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    return QString::asprintf("%08llx-%04llx-%04llx-%04llx-%012llx", static_cast<unsigned long long>(high >> 32),
                             static_cast<unsigned long long>((high >> 16) & 0xFFFF),
                             static_cast<unsigned long long>(high & 0xFFFF), static_cast<unsigned long long>(low >> 48),
                             static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  }

 private:
  // The C++ standard fixes this engine's output for a given seed, which is what keeps the data
  // equal across platforms.
  std::mt19937_64 engine_;
};

// Integer arithmetic for values of zero or more: 23 in steps of 5 becomes 27 / 5 * 5 = 25, and an
// exact multiple stays as it is.
std::int64_t roundUpTo(std::int64_t value, std::int64_t step) { return (value + step - 1) / step * step; }

// The result can be zero: 215000 in steps of 100000 gives 200000, but 90000 gives 0. Callers that
// part-pay bills have to cope with that zero.
std::int64_t roundDownTo(std::int64_t value, std::int64_t step) { return value / step * step; }

// Shelf prices end in round paisa amounts the way printed prices do.
std::int64_t retailRound(std::int64_t paisa) {
  // Rounds to the nearest 5 paisa below 1000, the nearest 10 below 10000 and the nearest 100 above
  // that. So 998 becomes 1000, 1234 becomes 1230 and 12349 becomes 12300. The floor of 5 keeps a
  // tiny price from rounding to nothing.
  if (paisa < 1000) return std::max<std::int64_t>(5, (paisa + 2) / 5 * 5);
  if (paisa < 10000) return (paisa + 5) / 10 * 10;
  return (paisa + 50) / 100 * 100;
}

// Units taken per sale line, by how the product is sold.
const std::int64_t kTabletQuantities[] = {1, 2, 3, 4, 5, 6, 10, 10, 10, 10, 14, 15, 20, 30};
// Repeated entries act as weights, since pick() is uniform over positions: a liquid sells as a
// single unit in 4 draws out of 7. Editing a table also shifts expected demand, which
// makeMedicines() derives from its average.
const std::int64_t kLiquidQuantities[] = {1, 1, 1, 1, 2, 2, 3};
const std::int64_t kInjectionQuantities[] = {1, 1, 2, 3, 5};
const std::int64_t kSachetQuantities[] = {1, 2, 3, 5, 10};
const std::int64_t kSurgicalQuantities[] = {1, 1, 2, 5, 10};
// The 20 entries add up to 59, so a sale asks for 2.95 different medicines on average. At 150000
// sales that makes 442500 expected items, the figure that demand is shared out from.
const int kItemsPerSale[] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6};

template <std::size_t N>
std::int64_t averageMilli(const std::int64_t (&values)[N]) {
  // Works in thousandths to stay with integers: the liquid table sums to 11 over 7 entries, which
  // gives 1571, or 1.571 units.
  std::int64_t sum = 0;
  for (auto value : values) sum += value;
  return sum * 1000 / static_cast<std::int64_t>(N);
}

// What the simulation knows about a medicine beyond its record, held at the same position as in
// medicines_. lotStarts is the plan made up front and lots is what has been received so far, so
// lots.size() is also the index of the next planned lot.
struct MedicineState {
  int product = 0;
  int manufacturer = 0;
  int supplier = 0;
  std::uint64_t weight = 0;
  std::int64_t demandMilli = 0;  // expected units a day, times 1000
  std::int64_t orderStep = 1;
  std::int64_t purchaseRate = 0;
  // The buying price in the currency it was quoted in; purchaseRate is the same price in NPR and
  // is what invoices add up.
  std::optional<MedicinePrice> purchasePrice;
  std::vector<int> lotStarts;  // day each lot takes over the deliveries
  std::vector<int> lots;       // positions in the batch list, in order received
  // Lower-cased batch numbers already used for this medicine, so that createLot() does not repeat
  // one.
  QSet<QString> lotKeys;
};

// Runs parallel to batches_: the same index names the same lot. The expiry may lie beyond the last
// simulated day.
struct LotState {
  int medicine = 0;
  int expiry = 0;  // days from the first day of the history
};

// A supplier delivers on days where day % interval equals offset, so offset must stay below
// interval or the supplier would never come.
struct SupplierState {
  QString code;
  int interval = 3;
  int offset = 0;
  int invoiceSerial = 0;
  std::vector<int> medicines;
  // Purchases that still owe this supplier, oldest first as payments go.
  std::map<std::pair<int, QString>, int> open;
};

// The key of an open sale is its day and id, so iteration runs from the oldest day and same-day
// sales come in id order. The value is a position in sales_, which stays valid because sales are
// only appended.
struct CustomerState {
  int activeFrom = 0;
  std::map<std::pair<int, QString>, int> open;  // unpaid sales, oldest first
};

// One line of a delivery. With newLot the goods open the medicine's next planned lot; without it
// they top up the latest one.
struct Order {
  int medicine;
  std::int64_t quantity;
  bool newLot;
};

// Holds the whole state of one simulation. An instance is good for a single build(), because the
// lists are appended to and not cleared. The history vector is borrowed and must outlive that
// call. The scale is added to the seed, so a smaller shop is a different shop and not the first
// part of a larger one.
class ShopGenerator {
 public:
  explicit ShopGenerator(SnapshotScale scale, std::vector<HistoryStep>* history = nullptr)
      : sizes_(sizesOf(scale)), random_(kSeed + static_cast<std::uint64_t>(scale)), history_(history) {}

  SnapshotPtr build();

 private:
  DateTime day(int offset) const { return start_.addDays(offset); }
  const QString& dayRef(int offset) const { return dayTexts_[offset]; }
  // Route for commands whose fingerprint belongs in the ledger under their key. Purchases, sales,
  // medicine registrations and stock adjustments call record() directly instead; the first two
  // store the cash paid in commands_ themselves.
  void setCommand(const QString& key, const LedgerCommand& command) {
    commands_.insert(key, LedgerEngine::fingerprint(command));
    record(command);
  }
  // The history asked for gets the command that makes what was just generated.
  void record(BusinessCommand command, QStringList made = {}) {
    // Steps are stamped with today_, which runDay() sets. Anything recorded during set-up
    // therefore falls on day 0, ahead of that day's own events.
    if (history_) history_->push_back({today_, std::move(command), std::move(made)});
  }
  BatchDraft batchDraftOf(int lot, std::int64_t initialQuantity) const;

  void makeSettings();
  void makeSuppliers();
  void makeMedicines();
  void makeCustomers();
  void makeOpeningStock();
  void registerMedicine(int medicine, int lot, std::int64_t initialQuantity);
  void runDay(int d);

  int createLot(int medicine, int received, const QString& id);
  std::int64_t sellable(const MedicineState& medicine, int d) const;
  std::vector<int> fefoLots(const MedicineState& medicine, int d) const;
  int sampleMedicine();

  void deliver(int supplier, int d);
  void purchase(int supplier, int d, const std::vector<Order>& orders);
  void sell(int d, int serialOfDay);
  void customerPayment(int customer, int d);
  void supplierPayment(int supplier, int d);
  void adjust(int lot, int d, std::int64_t change, const QString& reason);
  void expenses(int d);
  void reminder(int d);

  SnapshotSizes sizes_;
  // The single source of chance for the whole run. Adding, dropping or reordering a draw anywhere
  // changes everything generated after it, including conditional draws that a && or ?: may skip.
  Random random_;
  std::vector<HistoryStep>* history_;
  int today_ = 0;
  std::vector<bool> registered_;  // per medicine, once its registration is in the history
  DateTime start_;
  std::vector<DateTime> days_;
  std::vector<QString> dayTexts_;

  std::vector<MedicineState> medicineStates_;
  std::vector<LotState> lotStates_;
  std::vector<SupplierState> supplierStates_;
  std::vector<CustomerState> customerStates_;
  // Running totals of the medicine weights, in catalogue order. They rise strictly because each
  // weight is above zero, which the binary search in sampleMedicine() relies on.
  std::vector<std::uint64_t> cumulativeWeights_;
  std::vector<std::vector<int>> writeOffs_;  // lots to look at on each day
  // Customers with unpaid sales, in no useful order, so that one can be drawn by index.
  // debtorPosition_ holds each customer's place in this list, or -1 when absent, and the two must
  // change together. The creditor pair below does the same for suppliers the shop owes.
  std::vector<int> debtors_;
  std::vector<int> debtorPosition_;
  std::vector<int> creditors_;
  std::vector<int> creditorPosition_;
  std::vector<std::int64_t> salesQuota_;  // sales made before each day
  // Length of sales_ at the start of each day, which lets reminder() draw from sales older than a
  // given day without searching.
  std::vector<qsizetype> salesBeforeDay_;
  std::vector<std::int64_t> purchaseOpen_;  // what each purchase still owes
  std::vector<int> saleCustomer_;           // registered customer of each sale, or -1
  QStringList walkInNames_;
  int activeCustomers_ = 0;
  std::int64_t customerPaymentRecords_ = 0;
  std::int64_t supplierPaymentRecords_ = 0;
  // Position in expenseList_ of the latest tea expense, or -1 before the first. Reversals point at
  // it.
  qsizetype lastTeaExpense_ = -1;

  QList<Medicine> medicines_;
  QList<MedicineBatch> batches_;
  QList<Sale> sales_;
  QList<CashReceipt> receipts_;
  QList<Purchase> purchases_;
  QList<Expense> expenseList_;
  QList<SaleLine> saleLines_;
  QList<PurchaseLine> purchaseLines_;
  QList<StockMovement> movements_;
  QList<OpeningBalance> openings_;
  QList<DemoSupplier> suppliers_;
  QList<Party> parties_;
  QList<LedgerPayment> payments_;
  QList<ExpenseReversal> reversals_;
  StringMap saleCustomers_;
  StringMap expenseLabels_;
  StringMap settings_;
  StringMap reminderStatuses_;
  StringMap commands_;
};

SnapshotPtr ShopGenerator::build() {
  const DateTime reference = largeSnapshotReferenceDate();
  // Counts back so that the last simulated day, kDays - 1, is the reference date itself. It must
  // be set before day() is used.
  start_ = reference.addDays(-(kDays - 1));
  days_.reserve(kDays);
  for (int d = 0; d < kDays; ++d) {
    days_.push_back(day(d));
    dayTexts_.push_back(days_.back().date().toString(QStringLiteral("yyMMdd")));
  }
  writeOffs_.resize(kDays);
  // Fewer customers on Saturdays, and the shop grows over the years.
  salesQuota_.assign(kDays + 1, 0);
  std::int64_t weightTotal = 0;
  std::vector<std::int64_t> weights(kDays);
  for (int d = 0; d < kDays; ++d) {
    // Day 6 is Saturday in Qt and weighs 60 against 100. The second factor climbs from 850 on the
    // first day to just under 1150 on the last, about a third more trade.
    weights[d] = (days_[d].date().dayOfWeek() == 6 ? 60 : 100) * (850 + 300 * d / kDays);
    weightTotal += weights[d];
  }
  std::int64_t running = 0;
  for (int d = 0; d < kDays; ++d) {
    running += weights[d];
    // Each entry is rounded from the running total, not from the day's own weight, so rounding
    // losses do not pile up and the last entry equals the requested sales. Ten sales over three
    // equal days give totals of 3, 6 and 10, hence 3, 3 and 4 a day.
    salesQuota_[d + 1] = static_cast<std::int64_t>(sizes_.sales) * running / weightTotal;
  }

  saleLines_.reserve(sizes_.sales * 33 / 10);
  // Capacities only. The number of purchases comes out of the restocking rules in deliver(), and
  // the number of lines out of how items split over lots.
  movements_.reserve(sizes_.sales * 33 / 10 + sizes_.purchases * 4);
  sales_.reserve(sizes_.sales);
  receipts_.reserve(sizes_.sales + sizes_.ledgerPayments);

  // The order matters. Medicines pick from the suppliers already made, and customers must follow
  // suppliers in parties_, since customer c is looked up at sizes_.suppliers + c. Opening stock
  // needs the lot plans that makeMedicines() draws.
  makeSettings();
  makeSuppliers();
  makeMedicines();
  makeCustomers();
  makeOpeningStock();
  for (int d = 0; d < kDays; ++d) runDay(d);

  const BusinessLedger ledger(LedgerData{
      .parties = parties_,
      .payments = payments_,
      .returns = {},
      .reversals = reversals_,
      .saleCustomers = saleCustomers_,
      .expenseLabels = expenseLabels_,
      .settings = settings_,
      .reminderStatuses = reminderStatuses_,
      .commands = commands_,
  });
  return DashboardSnapshot::create(SnapshotData{
      .referenceDate = reference,
      .batches = batches_,
      .sales = sales_,
      .receipts = receipts_,
      .purchases = purchases_,
      .expenses = expenseList_,
      .medicines = medicines_,
      .saleLines = saleLines_,
      .purchaseLines = purchaseLines_,
      .stockMovements = movements_,
      .openingBalances = openings_,
      .suppliers = suppliers_,
      .ledger = ledger,
  });
}

void ShopGenerator::makeSettings() {
  SavePreferences preferences{
      .key = QStringLiteral("preferences-") + random_.uuid(),
      .values =
          StringMap{
              {QStringLiteral("clinic"), QStringLiteral("Sagarmatha Pharmacy and Clinic")},
              {QStringLiteral("address"), QStringLiteral("Old Baneshwor-10, Kathmandu")},
              {QStringLiteral("pan"), QStringLiteral("601234567")},
              {QStringLiteral("invoiceFooter"),
               QStringLiteral("Medicines are taken back only with this bill within 7 days. Get well soon!")},
              {QStringLiteral("dashboardPeriod"), QStringLiteral("monthly")},
          },
  };
  // Kept as a member because sell() copies the clinic, address and pan entries into detailed
  // invoices.
  settings_ = preferences.values;
  setCommand(preferences.key, preferences);
}

void ShopGenerator::makeSuppliers() {
  constexpr int kIntervals[] = {2, 3, 3, 4, 3, 3, 4, 2};
  std::vector<int> names(std::size(kPlaces) * std::size(kTrades));
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = static_cast<int>(i);
  // A Fisher-Yates shuffle of every place and trade pairing. Names then repeat only if there are
  // more suppliers than pairings.
  for (std::size_t i = names.size() - 1; i > 0; --i) {
    std::swap(names[i], names[random_.below(static_cast<std::int64_t>(i) + 1)]);
  }
  for (int s = 0; s < sizes_.suppliers; ++s) {
    // One number stands for a pair: the quotient by the number of trades is the place and the
    // remainder is the trade. With 5 trades, 13 would mean place 2 and trade 3.
    const int name = names[static_cast<std::size_t>(s) % names.size()];
    const QString place = QString::fromLatin1(kPlaces[name / std::size(kTrades)]);
    const QString trade = QString::fromLatin1(kTrades[name % std::size(kTrades)]);
    QString code = place.left(1);
    // The code joins the place's initial, the initials of the trade's words and a two-digit
    // running number. The number keeps codes apart when initials agree, and with them the invoice
    // numbers that purchase() builds.
    for (const QString& word : trade.split(u' ')) code += word.left(1).toUpper();
    SupplierState state;
    state.code = code + QString::number(s + 1).rightJustified(2, u'0');
    state.interval = kIntervals[s % std::size(kIntervals)];
    state.offset = static_cast<int>(random_.below(state.interval));
    supplierStates_.push_back(state);

    const QString id = QStringLiteral("supplier:") + random_.uuid();
    const Party party{
        .id = id,
        .name = place + u' ' + trade,
        .phone = QStringLiteral("01-4%1").arg(random_.between(100000, 999999)),
        .address = QString::fromLatin1(random_.pick(kLocalities)),
        .kind = PartyKind::supplier,
    };
    suppliers_.append(DemoSupplier{.id = id, .name = party.name});
    parties_.append(party);
    const QString key = QStringLiteral("party-") + random_.uuid();
    setCommand(key, SaveParty{.key = key, .party = party});
  }
}

void ShopGenerator::makeMedicines() {
  const int count = sizes_.medicines;
  // Popularity falls off with rank; ranks are shuffled over the catalogue.
  std::vector<int> rank(count);
  for (int i = 0; i < count; ++i) rank[i] = i;
  // Shuffling ranks separately from the catalogue order means that an early position says nothing
  // about how well a medicine sells.
  for (int i = count - 1; i > 0; --i) std::swap(rank[i], rank[random_.below(i + 1)]);

  std::int64_t itemsPerSale = 0;
  for (int items : kItemsPerSale) itemsPerSale += items;
  const std::int64_t expectedItems =
      static_cast<std::int64_t>(sizes_.sales) * itemsPerSale / static_cast<std::int64_t>(std::size(kItemsPerSale));
  // The total is needed before the main loop, because each medicine's demand is its share of it.
  // The formula must match the one for state.weight below. Rank 0 weighs 90909090 and rank 989
  // weighs 1000000, so a few medicines take much of the trade while the rest still sell.
  std::uint64_t totalWeight = 0;
  for (int i = 0; i < count; ++i) totalWeight += 1000000000ULL / static_cast<std::uint64_t>(rank[i] + 11);

  QSet<QString> nameKeys;
  std::uint64_t cumulative = 0;
  for (int i = 0; i < count; ++i) {
    MedicineState state;
    state.weight = 1000000000ULL / static_cast<std::uint64_t>(rank[i] + 11);
    cumulative += state.weight;
    cumulativeWeights_.push_back(cumulative);

    QString name;
    int strengthIndex = 0;
    QString strength;
    // Draws again, maker included, until the name's search key is new. The loop has no other way
    // out, so the catalogue must offer more distinct names than the medicines asked for.
    for (;;) {
      state.product = static_cast<int>(random_.below(std::size(kProducts)));
      state.manufacturer = static_cast<int>(random_.below(std::size(kManufacturers)));
      const Product& product = kProducts[state.product];
      const QStringList strengths = QString::fromLatin1(product.strengths).split(u'|');
      strengthIndex = static_cast<int>(random_.below(strengths.size()));
      strength = strengths.at(strengthIndex);
      name = QString::fromLatin1(product.stem) + QString::fromLatin1(random_.pick(kBrandEndings));
      if (!strength.isEmpty()) name += u' ' + strength;
      name += u' ' + QString::fromLatin1(product.form);
      const QString key = medicineSearchKey(name);
      if (!nameKeys.contains(key)) {
        nameKeys.insert(key);
        break;
      }
    }
    const Product& product = kProducts[state.product];
    const Manufacturer& maker = kManufacturers[state.manufacturer];

    // Price factors of 1.0, 1.6 and 2.4 by position in the product's strength list, so a product
    // may list at most three strengths. A unit price of 500 at the second strength with a draw of
    // 110 gives 500 * 16 / 10 * 110 / 100 = 880 paisa.
    constexpr std::int64_t kStrengthTenths[] = {10, 16, 24};
    const std::int64_t basePaisa = product.unitPaisa * kStrengthTenths[strengthIndex] / 10 *
                                   (maker.indian ? random_.between(105, 135) : random_.between(85, 115)) / 100;
    const std::int64_t ratePercent = random_.between(72, 84);
    Medicine medicine;
    medicine.id = QStringLiteral("medicine:") + random_.uuid();
    medicine.name = name;
    medicine.generic = QString::fromLatin1(product.generic);
    medicine.manufacturer = QString::fromLatin1(maker.name);
    medicine.category = QString::fromLatin1(product.category);
    if (maker.indian) {
      // Indian products carry an INR MRP, sold at the border rate.
      const MedicinePrice mrp{
          .originalMinor = retailRound(basePaisa * 10 / 16), .currency = MedicineCurrency::inr, .rateVersion = 1};
      // The base price was divided by 1.6 and rounded in INR, so 880 becomes 550 there. The NPR
      // prices follow by conversion and need not be round themselves. The buying rate is likewise
      // taken in INR first and then converted.
      medicine.currentSellingPriceMinor = mrp.inCurrency(MedicineCurrency::npr);
      medicine.sellingPrice = mrp;
      medicine.mrpMinor = medicine.currentSellingPriceMinor;
      medicine.mrpPrice = mrp;
      state.purchasePrice =
          MedicinePrice{.originalMinor = std::max<std::int64_t>(1, mrp.originalMinor * ratePercent / 100),
                        .currency = MedicineCurrency::inr,
                        .rateVersion = 1};
      state.purchaseRate = state.purchasePrice->inCurrency(MedicineCurrency::npr);
    } else {
      // Eight products in a hundred sell about 5 percent under the printed price: 880 * 95 / 100 =
      // 836, rounded to 835. The buying rate is a percentage of the selling price, so the discount
      // lowers it too.
      medicine.mrpMinor = retailRound(basePaisa);
      medicine.currentSellingPriceMinor =
          random_.permille(80) ? retailRound(*medicine.mrpMinor * 95 / 100) : *medicine.mrpMinor;
      state.purchaseRate = std::max<std::int64_t>(1, medicine.currentSellingPriceMinor * ratePercent / 100);
      state.purchasePrice =
          MedicinePrice{.originalMinor = state.purchaseRate, .currency = MedicineCurrency::npr, .rateVersion = 1};
    }

    std::int64_t averageMilliUnits = 0;
    // Average units per sale line must come from the same table that sell() draws from for this
    // pack. Otherwise restocking would plan for a demand that the sales do not create.
    switch (product.pack) {
      case Pack::tablet:
        averageMilliUnits = averageMilli(kTabletQuantities);
        state.orderStep = 10;
        break;
      case Pack::liquid:
      case Pack::topical:
        averageMilliUnits = averageMilli(kLiquidQuantities);
        state.orderStep = 5;
        break;
      case Pack::injection:
        averageMilliUnits = averageMilli(kInjectionQuantities);
        state.orderStep = 5;
        break;
      case Pack::sachet:
        averageMilliUnits = averageMilli(kSachetQuantities);
        state.orderStep = 10;
        break;
      case Pack::surgical:
        averageMilliUnits = averageMilli(kSurgicalQuantities);
        state.orderStep = 5;
        break;
    }
    const auto items =
        static_cast<std::int64_t>(static_cast<unsigned __int128>(expectedItems) * state.weight / totalWeight);
    // Turns expected sale lines over the whole history into units a day, in thousandths. With 1000
    // lines of a liquid over 1000 days this is 1000 * 1571 / 1000 = 1571. The minimum of 1 keeps
    // slow sellers from having no demand at all.
    state.demandMilli = std::max<std::int64_t>(1, items * averageMilliUnits / kDays);
    // A week of demand, rounded up to a multiple of 5 and at least 5: 1571 * 7 / 1000 = 10 stays
    // 10.
    medicine.lowStockThreshold = std::max<std::int64_t>(5, roundUpTo(state.demandMilli * 7 / 1000, 5));

    const bool coldChain = product.pack == Pack::injection && medicine.category == u"Antidiabetic";
    if (coldChain) {
      medicine.notes = QStringLiteral("Store between 2 and 8 °C. Do not freeze.");
    } else if (medicine.category == u"Antibiotic" && random_.permille(300)) {
      medicine.notes = QStringLiteral("Prescription only. Complete the full course.");
    }

    // Most lines come through the maker's usual distributor.
    state.supplier = random_.permille(600) ? state.manufacturer % sizes_.suppliers
                                           : static_cast<int>(random_.below(sizes_.suppliers));
    medicine.supplierId = suppliers_.at(state.supplier).id;
    // Stores the medicine's position, which must equal its index in medicines_ and
    // medicineStates_; both are appended to just below.
    supplierStates_[state.supplier].medicines.push_back(i);

    medicines_.append(medicine);
    medicineStates_.push_back(std::move(state));
  }

  // Lots: two for every medicine, the rest shared out by the square root of
  // popularity, largest remainders first.
  const int extra = sizes_.batches - 2 * count;
  // Integer square roots found by counting up. They flatten the differences: weights of 90909090
  // and 1000000 have roots 9534 and 1000, so the best seller earns under ten times the extra lots
  // and not ninety times.
  std::vector<std::uint64_t> roots(count);
  std::uint64_t rootSum = 0;
  for (int i = 0; i < count; ++i) {
    std::uint64_t root = 0;
    while ((root + 1) * (root + 1) <= medicineStates_[i].weight) ++root;
    roots[i] = root;
    rootSum += root;
  }
  std::vector<int> lotCounts(count, 2);
  std::vector<std::pair<std::uint64_t, int>> remainders;
  int given = 0;
  for (int i = 0; i < count; ++i) {
    // Whole shares are handed out first and the fractions kept for later. With 10 extra lots and
    // roots 3, 2 and 2, the products 30, 20 and 20 over 7 give 4, 2 and 2 with remainders 2, 6 and
    // 6.
    const std::uint64_t share = static_cast<std::uint64_t>(extra) * roots[i];
    lotCounts[i] += static_cast<int>(share / rootSum);
    given += static_cast<int>(share / rootSum);
    remainders.emplace_back(share % rootSum, i);
  }
  // Equal remainders keep catalogue order because the sort is stable; an unstable one could
  // resolve ties differently from one library to another.
  std::stable_sort(remainders.begin(), remainders.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  // Gives one lot each to the largest remainders, so the total matches exactly. In the example
  // above two lots are left and the counts end as 4, 3 and 3.
  for (int k = 0; k < extra - given; ++k) ++lotCounts[remainders[k].second];

  for (int i = 0; i < count; ++i) {
    MedicineState& state = medicineStates_[i];
    // One product in five reaches the shelf only after the shop opened.
    const int first = random_.permille(200) ? static_cast<int>(random_.between(1, kDays / 4)) : 0;
    const int lastStart = kDays - 10;
    for (int j = 0; j < lotCounts[i]; ++j) {
      // Spaces the starts evenly from the first and stops short of lastStart: four lots from day 0
      // with lastStart 1000 begin on days 0, 250, 500 and 750.
      state.lotStarts.push_back(first + j * (lastStart - first) / lotCounts[i]);
    }
  }
}

void ShopGenerator::makeCustomers() {
  QSet<QString> keys;
  // Compares search keys and not raw names. The set is shared by registered customers and
  // walk-ins, so the walk-ins drawn later cannot take a registered name.
  auto uniqueName = [&](auto&& make) {
    for (;;) {
      const QString name = make();
      const QString key = medicineSearchKey(name);
      if (!keys.contains(key)) {
        keys.insert(key);
        return name;
      }
    }
  };
  const int count = sizes_.customers;
  for (int c = 0; c < count; ++c) {
    const bool clinic = random_.permille(40);
    const QString name = uniqueName([&] {
      if (clinic) {
        QString locality = QString::fromLatin1(random_.pick(kLocalities));
        return QString::fromLatin1(random_.pick(kClinics)) + QStringLiteral(", ") + locality.section(u',', 0, 0);
      }
      QString text = QString::fromLatin1(random_.pick(kFirstNames));
      if (random_.permille(300)) text += u' ' + QString::fromLatin1(random_.pick(kMiddleNames));
      return text + u' ' + QString::fromLatin1(random_.pick(kSurnames));
    });
    const Party party{
        .id = QStringLiteral("customer:") + random_.uuid(),
        .name = name,
        .phone = clinic ? QStringLiteral("01-5%1").arg(random_.between(100000, 999999))
                        : QStringLiteral("98%1").arg(random_.between(40000000, 69999999)),
        .address = random_.permille(800) ? QStringLiteral("Ward %1, %2")
                                               .arg(random_.between(1, 32))
                                               .arg(QString::fromLatin1(random_.pick(kLocalities)))
                                         : QString(),
        .kind = PartyKind::customer,
    };
    parties_.append(party);
    CustomerState state;
    // Regular customers register over the first three quarters of the history.
    state.activeFrom = static_cast<int>(static_cast<std::int64_t>(c) * (kDays * 3 / 4) / count);
    customerStates_.push_back(state);
  }
  // Everyone starts out of debt; -1 means not in the list.
  debtorPosition_.assign(count, -1);
  creditorPosition_.assign(sizes_.suppliers, -1);

  // Walk-in customers who gave a name: never the name of a registered one.
  for (int k = 0; k < 300; ++k) {
    walkInNames_.append(uniqueName([&] {
      return QString::fromLatin1(random_.pick(kFirstNames)) + u' ' + QString::fromLatin1(random_.pick(kSurnames));
    }));
  }
}

// Adds the medicine's next lot with no stock and returns its index; the caller puts in the
// quantity. Growing batches_ can invalidate references into it, so callers fetch theirs
// afterwards.
int ShopGenerator::createLot(int medicine, int received, const QString& id) {
  MedicineState& state = medicineStates_[medicine];
  const Medicine& record = medicines_.at(medicine);
  const int position = static_cast<int>(state.lots.size());
  const int lastLot = static_cast<int>(state.lotStarts.size()) - 1;
  // Offsets may be negative here, as goods were usually made before the history starts. They go
  // through day(), not days_, which covers only simulated days.
  const int manufactured = received - static_cast<int>(random_.between(20, 200));
  int expiry = manufactured + static_cast<int>(random_.between(540, 1095));
  if (position < lastLot) {
    // A lot outlives the deliveries it takes, so its stock can sell out.
    expiry = std::max(expiry, state.lotStarts[position + 1] + static_cast<int>(random_.between(60, 240)));
  } else if (random_.permille(30)) {
    // The last lot decides what the finished shop shows. About 3 in 100 expired 1 to 60 days
    // before the reference date, 9 in 100 of the others expire within 90 days of it, and the rest
    // have at least 91 days left.
    expiry = kDays - 1 - static_cast<int>(random_.between(1, 60));  // expired on the shelf
  } else if (random_.permille(90)) {
    expiry = kDays - 1 + static_cast<int>(random_.between(0, 90));  // near expiry
  } else {
    expiry = std::max(expiry, kDays - 1 + static_cast<int>(random_.between(91, 900)));
  }
  // Overrides the choices above for a lot that arrives late, so none is expired on the day it is
  // received.
  expiry = std::max(expiry, received);

  const DateTime manufacturedAt = day(manufactured);
  QString number;
  // The number is the maker's code, a two-digit year, a month letter and a drawn number, so goods
  // made in March of year 25 carry 25C. It is drawn again if this medicine already has it in any
  // letter case.
  for (;;) {
    number = QString::fromLatin1(kManufacturers[state.manufacturer].code) +
             QString::number(manufacturedAt.year() % 100).rightJustified(2, u'0') +
             QChar(u'A' + manufacturedAt.month() - 1) + QString::number(random_.between(100, 9999));
    if (!state.lotKeys.contains(number.toLower())) break;
  }
  state.lotKeys.insert(number.toLower());

  MedicineBatch batch;
  batch.id = id;
  batch.medicineName = record.name;
  batch.medicineId = record.id;
  batch.supplierId = suppliers_.at(state.supplier).id;
  batch.purchaseRateMinor = state.purchaseRate;
  batch.purchasePrice = state.purchasePrice;
  batch.batchNumber = number;
  batch.manufacturedAt = manufacturedAt;
  batch.expiresAt = day(expiry);
  batch.quantity = 0;
  batch.lowStockThreshold = record.lowStockThreshold;
  // Taken before the append, so it is the new batch's index. lotStates_ grows in the same step to
  // stay aligned with batches_.
  const int lot = static_cast<int>(batches_.size());
  batches_.append(batch);
  lotStates_.push_back(LotState{.medicine = medicine, .expiry = expiry});
  state.lots.push_back(lot);

  // A lot can still be sold on its expiry day, so the check falls 1 to 15 days later, or on the
  // last day if that comes first. Since expiry is not before receipt, the entry lands on a day
  // still to come and not in the list that runDay() is walking.
  const int lookAt = expiry + 1 + static_cast<int>(random_.between(0, 14));
  if (expiry + 1 < kDays) writeOffs_[std::min(lookAt, kDays - 1)].push_back(lot);
  return lot;
}

// The quantity is passed in because the batch's own may already include a delivery that a later
// command will add.
BatchDraft ShopGenerator::batchDraftOf(int lot, std::int64_t initialQuantity) const {
  const MedicineBatch& batch = batches_.at(lot);
  return BatchDraft{.batchNumber = batch.batchNumber,
                    .manufacturedAt = batch.manufacturedAt,
                    .expiresAt = batch.expiresAt,
                    .initialQuantity = initialQuantity,
                    .purchaseRateMinor = batch.purchaseRateMinor,
                    .purchasePrice = batch.purchasePrice,
                    .supplierId = batch.supplierId};
}

void ShopGenerator::registerMedicine(int medicine, int lot, std::int64_t initialQuantity) {
  // Set even when no history is kept, since purchase() uses the flag to recognise a first
  // delivery. The ids passed on are the medicine's and then its batch's.
  registered_[medicine] = true;
  if (!history_) return;
  const Medicine& m = medicines_.at(medicine);
  record(RegisterMedicineCommand{.medicine = MedicineDraft{.name = m.name,
                                                           .generic = m.generic,
                                                           .manufacturer = m.manufacturer,
                                                           .category = m.category,
                                                           .mrpMinor = m.mrpMinor,
                                                           .mrpPrice = m.mrpPrice,
                                                           .currentSellingPriceMinor = m.currentSellingPriceMinor,
                                                           .sellingPrice = m.sellingPrice,
                                                           .lowStockThreshold = m.lowStockThreshold,
                                                           .supplierId = m.supplierId,
                                                           .notes = m.notes},
                                 .batch = batchDraftOf(lot, initialQuantity)},
         {m.id, batches_.at(lot).id});
}

void ShopGenerator::makeOpeningStock() {
  registered_.assign(medicineStates_.size(), false);
  for (int i = 0; i < static_cast<int>(medicineStates_.size()); ++i) {
    MedicineState& state = medicineStates_[i];
    // Only medicines planned for day 0 qualify, and a quarter of those are skipped too. Whatever
    // is left out gets its first lot from a supplier's delivery.
    if (state.lotStarts.front() != 0 || !random_.permille(750)) continue;
    const int lot = createLot(i, 0, QStringLiteral("batch:") + random_.uuid());
    // Covers 35 days of demand plus the low-stock threshold, in whole order steps. A demand of
    // 1571 with threshold 10 and step 5 gives 54 + 10 = 64, rounded up to 65.
    const std::int64_t quantity = roundUpTo(
        std::max<std::int64_t>(state.orderStep, state.demandMilli * 35 / 1000 + medicines_.at(i).lowStockThreshold),
        state.orderStep);
    // Opening stock has no stock movement; the opening balance with the same quantity accounts for
    // it.
    batches_[lot].quantity = quantity;
    openings_.append(OpeningBalance{
        .date = days_[0],
        .batchId = batches_.at(lot).id,
        .quantity = quantity,
        .purchaseRateMinor = state.purchaseRate,
        .reference = QStringLiteral("Opening balance"),
    });
    registerMedicine(i, lot, quantity);
  }
}

// Must filter expiry as fefoLots() does. sell() caps a quantity by this sum and then expects those
// lots to cover it.
std::int64_t ShopGenerator::sellable(const MedicineState& medicine, int d) const {
  std::int64_t units = 0;
  for (int lot : medicine.lots) {
    if (lotStates_[lot].expiry >= d) units += batches_.at(lot).quantity;
  }
  return units;
}

// The engine's order: earliest expiry first, then batch id.
std::vector<int> ShopGenerator::fefoLots(const MedicineState& medicine, int d) const {
  // Returns a list of its own, so a caller can change batch quantities while walking it.
  std::vector<int> lots;
  for (int lot : medicine.lots) {
    if (lotStates_[lot].expiry >= d && batches_.at(lot).quantity > 0) lots.push_back(lot);
  }
  std::sort(lots.begin(), lots.end(), [&](int a, int b) {
    if (lotStates_[a].expiry != lotStates_[b].expiry) return lotStates_[a].expiry < lotStates_[b].expiry;
    return batches_.at(a).id < batches_.at(b).id;
  });
  return lots;
}

int ShopGenerator::sampleMedicine() {
  // Finds the first running total above the target. Weights 5, 3 and 2 give totals 5, 8 and 10:
  // targets 0 to 4 pick the first medicine, 5 to 7 the second, and 8 and 9 the third. The target
  // is below the last total, so the search cannot run off the end.
  const auto target = static_cast<std::uint64_t>(random_.below(static_cast<std::int64_t>(cumulativeWeights_.back())));
  return static_cast<int>(std::upper_bound(cumulativeWeights_.begin(), cumulativeWeights_.end(), target) -
                          cumulativeWeights_.begin());
}

void ShopGenerator::runDay(int d) {
  today_ = d;
  // activeFrom does not fall from one customer to the next, so a single counter can admit them in
  // order. Customers below activeCustomers_ are registered, and sell() draws only from those.
  while (activeCustomers_ < sizes_.customers && customerStates_[activeCustomers_].activeFrom <= d) {
    const Party& party = parties_.at(sizes_.suppliers + activeCustomers_);
    const QString key = QStringLiteral("party-") + random_.uuid();
    setCommand(key, SaveParty{.key = key, .party = party});
    ++activeCustomers_;
  }

  // Write-offs come before deliveries and sales. A lot may have sold out before it expired, in
  // which case there is nothing to remove.
  for (int lot : writeOffs_[d]) {
    const std::int64_t left = batches_.at(lot).quantity;
    if (left > 0 && random_.permille(600)) adjust(lot, d, -left, QStringLiteral("Expired stock written off"));
  }

  // Suppliers come before the day's sales, so goods received today can be sold today.
  for (int s = 0; s < sizes_.suppliers; ++s) {
    const SupplierState& supplier = supplierStates_[s];
    if (d % supplier.interval == supplier.offset) deliver(s, d);
  }

  // Must precede the sales loop, so that the entry counts only earlier days.
  salesBeforeDay_.push_back(sales_.size());
  const std::int64_t salesToday = salesQuota_[d + 1] - salesQuota_[d];
  for (std::int64_t k = 0; k < salesToday; ++k) sell(d, static_cast<int>(k) + 1);

  const std::int64_t customerTarget = static_cast<std::int64_t>(sizes_.ledgerPayments) * 65 / 100;
  const std::int64_t supplierTarget = sizes_.ledgerPayments - customerTarget;
  // Keeps payment records in step with the calendar: by the end of day d, (d + 1) / kDays of the
  // target should exist. If nobody owes anything the loop stops and later days catch up. One
  // payment can write several records, so the count may pass the mark slightly.
  while (!debtors_.empty() && customerPaymentRecords_ < customerTarget * (d + 1) / kDays) {
    customerPayment(debtors_[random_.below(static_cast<std::int64_t>(debtors_.size()))], d);
  }
  while (!creditors_.empty() && supplierPaymentRecords_ < supplierTarget * (d + 1) / kDays) {
    supplierPayment(creditors_[random_.below(static_cast<std::int64_t>(creditors_.size()))], d);
  }

  // The chance of an adjustment grows with the size of the shop: 270 in 1000 at 150000 sales, but
  // 25 in 1000 at 3000.
  if (random_.permille(250 * sizes_.sales / 150000 + 20)) {
    const MedicineState& medicine = medicineStates_[sampleMedicine()];
    const std::vector<int> lots = fefoLots(medicine, d);
    if (!lots.empty()) {
      static const QString kReasons[] = {QStringLiteral("Damaged strip"), QStringLiteral("Broken bottle"),
                                         QStringLiteral("Stock count correction")};
      const int reason = static_cast<int>(random_.below(3));
      const std::int64_t held = batches_.at(lots.front()).quantity;
      // Only a count correction can add a unit. A loss is 1 to 3 units but no more than the lot
      // holds, and fefoLots() returns no empty lots, so the quantity cannot fall below zero.
      const std::int64_t change =
          reason == 2 && random_.permille(500) ? 1 : -random_.between(1, std::min<std::int64_t>(3, held));
      adjust(lots.front(), d, change, kReasons[reason]);
    }
  }

  expenses(d);
  reminder(d);
}

void ShopGenerator::deliver(int s, int d) {
  SupplierState& supplier = supplierStates_[s];
  std::vector<Order> orders;
  for (int m : supplier.medicines) {
    MedicineState& medicine = medicineStates_[m];
    const std::int64_t threshold = medicines_.at(m).lowStockThreshold;
    const std::int64_t onShelf = sellable(medicine, d);
    const std::size_t received = medicine.lots.size();
    // A planned lot is ordered on the first visit on or after its start day, whether or not the
    // shelf is low. Only one lot opens per visit.
    const bool newLot = received < medicine.lotStarts.size() && d >= medicine.lotStarts[received];
    // Low means that stock will not last until the next visit plus a week, with half the threshold
    // in hand. Demand 1571, interval 3 and threshold 10 give 15 + 5, so 20 units or fewer call for
    // a restock.
    const bool low = onShelf <= medicine.demandMilli * (supplier.interval + 7) / 1000 + threshold / 2;
    if (!newLot) {
      // A restock goes into the current lot, which must still be good.
      if (!low || received == 0 || lotStates_[medicine.lots.back()].expiry < d) continue;
    }
    // Fills up to 28 days beyond the next visit plus the threshold. With the same figures and 12
    // units on the shelf this is 48 + 10 - 12 = 46, rounded up to 50 in steps of 5.
    std::int64_t quantity = medicine.demandMilli * (supplier.interval + 28) / 1000 + threshold - onShelf;
    if (newLot) quantity = std::max(quantity, medicine.demandMilli * 14 / 1000);
    // A well-stocked shelf can make the quantity zero or negative, so at least one order step is
    // taken before rounding.
    quantity = roundUpTo(std::max(quantity, medicine.orderStep), medicine.orderStep);
    orders.push_back(Order{.medicine = m, .quantity = quantity, .newLot = newLot});
  }
  // Long orders are split over several invoices: 40 lines become purchases of 18, 18 and 4. With
  // no orders the loop does not run, so no empty purchase is made.
  for (std::size_t first = 0; first < orders.size(); first += kMaxLinesPerPurchase) {
    const auto last = std::min(orders.size(), first + kMaxLinesPerPurchase);
    purchase(s, d,
             std::vector<Order>(orders.begin() + static_cast<std::ptrdiff_t>(first),
                                orders.begin() + static_cast<std::ptrdiff_t>(last)));
  }
}

void ShopGenerator::purchase(int s, int d, const std::vector<Order>& orders) {
  SupplierState& supplier = supplierStates_[s];
  const QString key = random_.uuid();
  // The id is derived from the key that the command carries; line, batch and cash ids are built on
  // it in turn.
  const QString id = QStringLiteral("business-purchase:") + base64UrlOfText(key);
  const QString invoice = supplier.code + u'-' + QString::number(++supplier.invoiceSerial).rightJustified(5, u'0');
  CreatePurchaseCommand command{.idempotencyKey = key, .invoice = invoice, .items = {}, .paidMinor = 0};
  QStringList newLots;
  std::int64_t total = 0;
  for (std::size_t k = 0; k < orders.size(); ++k) {
    const Order& order = orders[k];
    const QString n = QString::number(k + 1);
    const MedicineState& medicine = medicineStates_[order.medicine];
    const int lot =
        order.newLot ? createLot(order.medicine, d, id + QStringLiteral("/batch-") + n) : medicine.lots.back();
    // Bound after createLot(), which may move the batches when it appends.
    MedicineBatch& batch = batches_[lot];
    batch.quantity += order.quantity;
    // A medicine first delivered is registered with this lot, empty, and the delivery restocks it.
    const bool firstLot = !registered_[order.medicine];
    if (firstLot) registerMedicine(order.medicine, lot, 0);
    PurchaseItem item{.medicineId = *batch.medicineId,
                      .batchId = std::nullopt,
                      .batchNumber = batch.batchNumber,
                      .manufacturedAt = batch.manufacturedAt,
                      .expiresAt = batch.expiresAt,
                      .supplierId = suppliers_.at(s).id,
                      .quantity = order.quantity,
                      .unitPriceMinor = *batch.purchaseRateMinor,
                      .originalPrice = batch.purchasePrice};
    // An item names its batch only if that batch exists before the purchase, as an earlier lot or
    // one just registered. Otherwise the purchase itself creates the batch, and its id goes into
    // newLots in line order.
    if (!order.newLot || firstLot) {
      item.batchId = batch.id;
    } else {
      newLots.append(batch.id);
    }
    command.items.append(item);

    PurchaseLine line;
    line.id = id + QStringLiteral("/line-") + n;
    line.invoiceId = id;
    line.reference = invoice;
    line.date = days_[d];
    line.medicineId = batch.medicineId.value_or(QString());
    line.batchId = batch.id;
    line.quantity = order.quantity;
    line.unitPriceMinor = *batch.purchaseRateMinor;
    line.status = ConfirmationStatus::confirmed;
    line.originalPrice = batch.purchasePrice;
    movements_.append(StockMovement{
        .id = line.id + QStringLiteral("/movement"),
        .date = line.date,
        .reference = invoice,
        .medicineId = line.medicineId,
        .batchId = line.batchId,
        .kind = MovementKind::purchase,
        .quantity = line.quantity,
        .lineId = line.id,
        .unitPriceMinor = line.unitPriceMinor,
        .status = ConfirmationStatus::confirmed,
    });
    total += line.quantity * line.unitPriceMinor;
    purchaseLines_.append(std::move(line));
  }
  purchases_.append(Purchase{.date = days_[d], .totalMinor = total, .id = id, .invoice = invoice});

  // Cash on delivery for some, the distributor's credit for the rest.
  std::int64_t paid = 0;
  // 45 in 100 purchases are paid in full, 10 in part and 45 not at all. A part payment is cut to
  // whole steps of 100000 paisa: half of 430000 is 215000, so 200000 is paid. On a small bill that
  // can come to nothing.
  const std::int64_t terms = random_.below(1000);
  if (terms < 450) {
    paid = total;
  } else if (terms < 550) {
    paid = roundDownTo(total * random_.between(30, 70) / 100, 100000);
  }
  const QString& supplierId = suppliers_.at(s).id;
  // Stored even when nothing was paid, whereas a payment record is made only for an amount above
  // zero.
  commands_.insert(QStringLiteral("purchase-cash:") + id, QString::number(paid));
  command.paidMinor = paid;
  record(command, newLots);
  if (paid > 0) {
    payments_.append(LedgerPayment{
        .id = QStringLiteral("purchase-cash:") + id,
        .invoiceId = id,
        .partyId = supplierId,
        .amountMinor = paid,
        .date = days_[d],
        .kind = PartyKind::supplier,
    });
  }
  if (total > paid) {
    supplier.open.emplace(std::make_pair(d, id), static_cast<int>(purchases_.size() - 1));
    // purchaseOpen_ must stay as long as purchases_, as both are read with the same index. A fully
    // paid purchase takes the other branch and gets a zero entry.
    purchaseOpen_.resize(purchases_.size());
    purchaseOpen_.back() = total - paid;
    if (creditorPosition_[s] < 0) {
      creditorPosition_[s] = static_cast<int>(creditors_.size());
      creditors_.push_back(s);
    }
  } else {
    purchaseOpen_.resize(purchases_.size());
  }
}

void ShopGenerator::sell(int d, int serial) {
  int customer = -1;
  if (activeCustomers_ > 0 && random_.permille(330)) {
    // Older customers come back more often.
    customer = static_cast<int>(std::min(random_.below(activeCustomers_), random_.below(activeCustomers_)));
  }
  struct Item {
    int medicine;
    std::int64_t quantity;
  };
  std::vector<Item> items;
  // Starts over until at least one item is found, so some medicine must be in date and in stock
  // when a sale is made.
  while (items.empty()) {
    const int wanted = random_.pick(kItemsPerSale);
    // Repeated or sold-out picks use up attempts too, so a sale may end with fewer items than
    // wanted instead of searching on.
    for (int attempt = 0; static_cast<int>(items.size()) < wanted && attempt < wanted * 4; ++attempt) {
      const int m = sampleMedicine();
      // A medicine appears once in a sale. Stock is not taken until later, so a second item for it
      // would count the same units again.
      if (std::any_of(items.begin(), items.end(), [m](const Item& item) { return item.medicine == m; })) continue;
      const std::int64_t onShelf = sellable(medicineStates_[m], d);
      if (onShelf == 0) continue;
      std::int64_t quantity = 1;
      switch (kProducts[medicineStates_[m].product].pack) {
        case Pack::tablet:
          quantity = random_.pick(kTabletQuantities);
          break;
        case Pack::liquid:
        case Pack::topical:
          quantity = random_.pick(kLiquidQuantities);
          break;
        case Pack::injection:
          quantity = random_.pick(kInjectionQuantities);
          break;
        case Pack::sachet:
          quantity = random_.pick(kSachetQuantities);
          break;
        case Pack::surgical:
          quantity = random_.pick(kSurgicalQuantities);
          break;
      }
      // Capping at the shelf stock ensures that the lots below can supply the whole quantity.
      items.push_back(Item{.medicine = m, .quantity = std::min(quantity, onShelf)});
    }
  }

  const QString key = random_.uuid();
  const QString id = QStringLiteral("business-sale:") + base64UrlOfText(key);
  const QString invoice = u'S' + dayRef(d) + u'-' + QString::number(serial).rightJustified(3, u'0');
  std::optional<StringMap> details;
  // One in twenty sales to registered customers carries full invoice details, and only those sales
  // get particulars on their lines.
  if (customer >= 0 && random_.permille(50)) {
    const Party& party = parties_.at(sizes_.suppliers + customer);
    details = StringMap{{QStringLiteral("clinic"), settings_.valueOr(QStringLiteral("clinic"))},
                        {QStringLiteral("address"), settings_.valueOr(QStringLiteral("address"))},
                        {QStringLiteral("pan"), settings_.valueOr(QStringLiteral("pan"))},
                        {QStringLiteral("customerPhone"), party.phone}};
    if (!party.address.isEmpty()) details->insert(QStringLiteral("customerAddress"), party.address);
  }

  const qsizetype firstLine = saleLines_.size();
  std::int64_t gross = 0;
  int n = 0;
  for (const Item& item : items) {
    const Medicine& medicine = medicines_.at(item.medicine);
    std::int64_t remainder = item.quantity;
    // One item becomes a line for each lot it draws on: 10 units from lots holding 4 and 20 give
    // lines of 4 and 6. Line numbers run on across items.
    for (int lot : fefoLots(medicineStates_[item.medicine], d)) {
      MedicineBatch& batch = batches_[lot];
      const std::int64_t take = std::min(remainder, batch.quantity);
      batch.quantity -= take;
      remainder -= take;
      SaleLine line;
      line.id = id + QStringLiteral("/line-") + QString::number(++n);
      line.invoiceId = id;
      line.reference = invoice;
      line.date = days_[d];
      line.medicineId = medicine.id;
      line.batchId = batch.id;
      line.quantity = take;
      line.unitPriceMinor = medicine.currentSellingPriceMinor;
      line.status = ConfirmationStatus::confirmed;
      if (details) line.particulars = medicine.name + u'\n' + batch.batchNumber;
      saleLines_.append(std::move(line));
      if (remainder == 0) break;
    }
    // Equals the sum of the item's lines, because the loop above ends only when the remainder is
    // zero.
    gross += item.quantity * medicine.currentSellingPriceMinor;
  }

  // Percentage discounts for seniors and staff; otherwise the paisa are
  // often rounded off the bill.
  std::int64_t discount = 0;
  std::optional<std::int64_t> points;
  // 8 in 100 sales get 10 or 5 percent off, given in basis points. Another 25 in 100 lose the
  // paisa beyond a full rupee, so 12345 has a discount of 45 and comes to 12300. The rest pay the
  // gross amount.
  const std::int64_t roll = random_.below(1000);
  if (roll < 80) {
    points = random_.permille(700) ? 1000 : 500;
    discount = percentageDiscountMinor(gross, *points);
  } else if (roll < 330) {
    discount = gross % 100;
  }
  // The engine's spread: each line its share of what remains, the last line
  // the rest, so the shares add up exactly.
  Int128 remainingGross = gross;
  Int128 remainingDiscount = discount;
  for (qsizetype k = firstLine; k < saleLines_.size(); ++k) {
    SaleLine& line = saleLines_[k];
    const Int128 amount = static_cast<Int128>(line.quantity) * line.unitPriceMinor;
    // Three lines of 100 with a discount of 10 get 10 * 100 / 300 = 3, then 7 * 100 / 200 = 3,
    // then the last 4. The zero test avoids dividing by nothing when lines cost nothing, and 128
    // bits leave room for the product.
    const Int128 share = remainingGross == 0 ? 0 : remainingDiscount * amount / remainingGross;
    line.discountMinor = static_cast<std::int64_t>(share);
    remainingGross -= amount;
    remainingDiscount -= share;
    movements_.append(StockMovement{
        .id = line.id + QStringLiteral("/movement"),
        .date = line.date,
        .reference = invoice,
        .medicineId = line.medicineId,
        .batchId = line.batchId,
        .kind = MovementKind::sale,
        .quantity = -line.quantity,
        .lineId = line.id,
        .unitPriceMinor = line.unitPriceMinor,
        .status = ConfirmationStatus::confirmed,
    });
  }

  const std::int64_t net = gross - discount;
  std::int64_t paid = net;
  // Walk-ins pay in full, as there is no account to charge. Of registered customers 55 in 100 pay
  // in full, 25 pay part in steps of 10000 paisa and 20 pay nothing. Half of 43210 is 21605, so
  // 20000 is taken.
  if (customer >= 0) {
    const std::int64_t terms = random_.below(1000);
    if (terms >= 800) {
      paid = 0;
    } else if (terms >= 550) {
      paid = roundDownTo(net * random_.between(30, 90) / 100, 10000);
    }
  }
  QString customerName;
  if (customer >= 0) {
    customerName = parties_.at(sizes_.suppliers + customer).name;
  } else if (random_.permille(700)) {
    customerName = QStringLiteral("Walk-in customer");
  } else {
    customerName = walkInNames_.at(random_.below(walkInNames_.size()));
  }
  sales_.append(Sale{
      .id = id,
      .invoice = invoice,
      .customer = customerName,
      .date = days_[d],
      .totalMinor = net,
      .discountMinor = discount,
      .discountBasisPoints = points,
      .invoiceDetails = details,
      .invoiceNumber = std::nullopt,
      .invoiceSerial = std::nullopt,
      .fiscalYear = std::nullopt,
      .paidMinor = paid,
  });
  // Grows with sales_, so the same index gives a sale's customer.
  saleCustomer_.push_back(customer);
  // The cash taken at the counter. Later payments raise the sale's paidMinor but leave this entry
  // alone.
  commands_.insert(QStringLiteral("sale-cash:") + id, QString::number(paid));
  if (history_) {
    CreateSaleCommand command{.idempotencyKey = key,
                              .invoice = invoice,
                              .customer = customerName,
                              .customerId = std::nullopt,
                              .items = {},
                              .paidMinor = paid,
                              .discountMinor = discount,
                              .discountBasisPoints = points,
                              .invoiceDetails = details};
    if (customer >= 0) command.customerId = parties_.at(sizes_.suppliers + customer).id;
    // The command lists whole items and not the split over lots that the lines record.
    for (const Item& item : items) {
      const Medicine& medicine = medicines_.at(item.medicine);
      command.items.append(SaleItem{medicine.id, item.quantity, medicine.currentSellingPriceMinor});
    }
    record(command, {id});
  }
  if (paid > 0) receipts_.append(CashReceipt{.date = days_[d], .amountMinor = paid, .saleId = id});
  if (customer >= 0) {
    saleCustomers_.insert(id, parties_.at(sizes_.suppliers + customer).id);
    // The remaining debt is not stored; it is total less paid on the sale, found again through
    // this index. A customer joins the debtor list once, however many sales are open.
    if (paid < net) {
      customerStates_[customer].open.emplace(std::make_pair(d, id), static_cast<int>(sales_.size() - 1));
      if (debtorPosition_[customer] < 0) {
        debtorPosition_[customer] = static_cast<int>(debtors_.size());
        debtors_.push_back(customer);
      }
    }
  }
}

void ShopGenerator::customerPayment(int c, int d) {
  CustomerState& state = customerStates_[c];
  std::int64_t balance = 0;
  for (const auto& [order, index] : state.open) balance += sales_.at(index).totalMinor - sales_.at(index).paidMinor;
  std::int64_t amount = balance;
  // Half the time the whole balance is paid. Otherwise 20 to 80 percent is cut to steps of 50000:
  // half of 180000 is 90000, so 50000 is paid. If the cut leaves zero, as with half of 80000, the
  // full balance is paid, so the amount stays above zero.
  if (random_.permille(500)) {
    const std::int64_t part = roundDownTo(balance * random_.between(20, 80) / 100, 50000);
    if (part >= 10000) amount = part;
  }
  const QString key = QStringLiteral("payment-") + random_.uuid();
  const QString& partyId = parties_.at(sizes_.suppliers + c).id;
  std::int64_t remaining = amount;
  int n = 0;
  // Settles the oldest sales first. Each sale touched gets its own receipt and a payment record
  // numbered under the shared key, so 50000 against debts of 30000 and 40000 makes records of
  // 30000 and 20000.
  for (auto it = state.open.begin(); it != state.open.end() && remaining > 0;) {
    Sale& sale = sales_[it->second];
    const std::int64_t part = std::min(remaining, sale.totalMinor - sale.paidMinor);
    sale.paidMinor += part;
    remaining -= part;
    receipts_.append(CashReceipt{.date = days_[d], .amountMinor = part, .saleId = sale.id});
    payments_.append(LedgerPayment{
        .id = key + u':' + QString::number(n++),
        .invoiceId = sale.id,
        .partyId = partyId,
        .amountMinor = part,
        .date = days_[d],
        .kind = PartyKind::customer,
    });
    // erase() returns the next entry, so a settled sale can be dropped without breaking the loop.
    // A sale paid in part stays open.
    it = sale.paidMinor == sale.totalMinor ? state.open.erase(it) : std::next(it);
  }
  // Counts records and not payments, because the target in runDay() is set in records.
  customerPaymentRecords_ += n;
  setCommand(key, RecordPayment{.key = key,
                                .partyId = partyId,
                                .invoiceId = std::nullopt,
                                .kind = PartyKind::customer,
                                .amountMinor = amount});
  if (state.open.empty()) {
    // Removes the customer by moving the last debtor into the gap. The -1 must be written last: if
    // this customer is the last entry, the move has just set the position again.
    const int position = debtorPosition_[c];
    debtors_[position] = debtors_.back();
    debtorPosition_[debtors_[position]] = position;
    debtors_.pop_back();
    debtorPosition_[c] = -1;
  }
}

void ShopGenerator::supplierPayment(int s, int d) {
  SupplierState& supplier = supplierStates_[s];
  std::int64_t balance = 0;
  for (const auto& [order, index] : supplier.open) balance += purchaseOpen_[index];
  std::int64_t amount = balance;
  if (random_.permille(500)) {
    // Works like a customer's part payment in larger steps: 40 percent of 1500000 is 600000, so
    // 500000 is paid. A part that rounds to zero again means paying everything.
    const std::int64_t part = roundDownTo(balance * random_.between(20, 80) / 100, 500000);
    if (part >= 100000) amount = part;
  }
  const QString key = QStringLiteral("payment-") + random_.uuid();
  const QString& supplierId = suppliers_.at(s).id;
  std::int64_t remaining = amount;
  int n = 0;
  for (auto it = supplier.open.begin(); it != supplier.open.end() && remaining > 0;) {
    // A reference, because what a purchase still owes is tracked in purchaseOpen_ and not in the
    // purchase record.
    std::int64_t& open = purchaseOpen_[it->second];
    const std::int64_t part = std::min(remaining, open);
    open -= part;
    remaining -= part;
    payments_.append(LedgerPayment{
        .id = key + u':' + QString::number(n++),
        .invoiceId = purchases_.at(it->second).id,
        .partyId = supplierId,
        .amountMinor = part,
        .date = days_[d],
        .kind = PartyKind::supplier,
    });
    it = open == 0 ? supplier.open.erase(it) : std::next(it);
  }
  supplierPaymentRecords_ += n;
  setCommand(key, RecordPayment{.key = key,
                                .partyId = supplierId,
                                .invoiceId = std::nullopt,
                                .kind = PartyKind::supplier,
                                .amountMinor = amount});
  if (supplier.open.empty()) {
    // The same removal as in customerPayment(), with -1 again written last.
    const int position = creditorPosition_[s];
    creditors_[position] = creditors_.back();
    creditorPosition_[creditors_[position]] = position;
    creditors_.pop_back();
    creditorPosition_[s] = -1;
  }
}

// Applies a signed change. The caller must see that a loss does not exceed what the lot holds,
// since nothing is checked here. The movement's id comes from the key in the command, which ties
// the two together.
void ShopGenerator::adjust(int lot, int d, std::int64_t change, const QString& reason) {
  MedicineBatch& batch = batches_[lot];
  batch.quantity += change;
  const QString key = random_.uuid();
  record(AdjustStockCommand{
      .idempotencyKey = key, .batchId = batch.id, .quantityChange = change, .reason = reason, .demoApproved = true});
  movements_.append(StockMovement{
      .id = QStringLiteral("business-adjustment:") + base64UrlOfText(key),
      .date = days_[d],
      .reference = reason,
      .medicineId = batch.medicineId.value_or(QString()),
      .batchId = batch.id,
      .kind = MovementKind::adjustment,
      .quantity = change,
      .lineId = std::nullopt,
      .unitPriceMinor = 0,
      .status = ConfirmationStatus::confirmed,
  });
}

void ShopGenerator::expenses(int d) {
  const QDate date = days_[d].date();
  // Gives 0, 1 or 2 for the three equal parts of the history, so rent goes from 3500000 to 3750000
  // and then 4000000 paisa.
  const std::int64_t year = d * 3 / kDays;
  // Hides the member record() inside this function; the command still reaches that member through
  // setCommand().
  auto record = [&](const QString& category, const QString& description, std::int64_t amount) {
    const QString key = QStringLiteral("expense-") + random_.uuid();
    // The label's key is the position the expense is about to take, so this must run before the
    // append.
    expenseLabels_.insert(QString::number(expenseList_.size()), category + QStringLiteral(" · ") + description);
    expenseList_.append(Expense{.date = days_[d], .amountMinor = amount});
    setCommand(
        key,
        RecordOperatingExpense{
            .key = key, .category = category, .description = description, .amountMinor = amount, .date = days_[d]});
  };
  if (date.day() == 1) {
    record(QStringLiteral("Rent"), QStringLiteral("Shop rent for ") + date.toString(QStringLiteral("MMMM yyyy")),
           3500000 + year * 250000);
  }
  if (date.day() == 5) record(QStringLiteral("Utilities"), QStringLiteral("Internet and phone"), 150000);
  if (date.day() == 15) {
    record(QStringLiteral("Utilities"), QStringLiteral("Electricity bill (NEA)"),
           roundDownTo(random_.between(250000, 600000), 100));
  }
  if (date.day() == 28) {
    record(QStringLiteral("Salaries"), QStringLiteral("Staff salaries (3 persons)"), 7500000 + year * 500000);
  }
  if (date.dayOfWeek() == 5) {
    record(QStringLiteral("Staff welfare"), QStringLiteral("Tea and snacks"),
           roundDownTo(random_.between(40000, 150000), 1000));
    lastTeaExpense_ = expenseList_.size() - 1;
  }
  // Three fixed days on which the latest tea expense is reversed. The days lie 300 apart with a
  // new tea expense each Friday, so each reversal hits a different one. The expense stays in the
  // list and the reversal is a record of its own.
  if ((d == 400 || d == 700 || d == 1000) && lastTeaExpense_ >= 0) {
    const QString key = QStringLiteral("reverse-") + random_.uuid();
    const QString reason = QStringLiteral("Entered twice");
    reversals_.append(ExpenseReversal{.id = key,
                                      .reason = reason,
                                      .expenseIndex = lastTeaExpense_,
                                      .amountMinor = expenseList_.at(lastTeaExpense_).amountMinor,
                                      .date = days_[d]});
    setCommand(key, ReverseOperatingExpense{.key = key, .index = lastTeaExpense_, .reason = reason});
  }
}

void ShopGenerator::reminder(int d) {
  if (d < 280 || !random_.permille(400)) return;
  // Counts the sales made before day d - 275, so a sale drawn here is at least 276 days old. The
  // test above keeps the index from going negative.
  const qsizetype limit = salesBeforeDay_[d - 275];
  if (limit == 0) return;
  const auto index = random_.below(limit);
  // Walk-in sales and sales that already have a status are passed over without another draw, so
  // fewer than 40 in 100 days set one.
  if (saleCustomer_[index] < 0) return;
  const QString& saleId = sales_.at(index).id;
  if (reminderStatuses_.contains(saleId)) return;
  const QString status = random_.permille(600) ? QStringLiteral("Contacted") : QStringLiteral("Dismissed");
  const QString key = QStringLiteral("reminder-") + random_.uuid();
  reminderStatuses_.insert(saleId, status);
  setCommand(key, SetReminderStatus{.key = key, .saleId = saleId, .status = status});
}

}  // namespace

SnapshotSizes sizesOf(SnapshotScale scale) {
  // Integer division must leave at least one of everything, since suppliers and customers are
  // drawn by index. The divisor 50 gives 60 medicines, 180 planned batches, 3000 sales, 1 supplier
  // and 38 customers.
  const int divisor = scale == SnapshotScale::full      ? 1
                      : scale == SnapshotScale::half    ? 2
                      : scale == SnapshotScale::quarter ? 4
                      : scale == SnapshotScale::small   ? 10
                                                        : 50;
  return SnapshotSizes{
      .medicines = 3000 / divisor,
      .batches = 9000 / divisor,
      .sales = 150000 / divisor,
      .purchases = 20000 / divisor,
      .suppliers = 60 / divisor,
      .customers = 1940 / divisor,
      .ledgerPayments = 10000 / divisor,
  };
}

const char* scaleName(SnapshotScale scale) {
  switch (scale) {
    case SnapshotScale::full:
      return "full";
    case SnapshotScale::half:
      return "half";
    case SnapshotScale::quarter:
      return "quarter";
    case SnapshotScale::tiny:
      return "tiny";
    case SnapshotScale::small:
      return "small";
  }
  return "?";
}

DateTime largeSnapshotReferenceDate() { return DateTime::utc(2026, 11, 10); }

// Generates anew on each call; largeSnapshot() is the cached way in.
SnapshotPtr buildLargeSnapshot(SnapshotScale scale) { return ShopGenerator(scale).build(); }

std::vector<HistoryStep> largeShopHistory(SnapshotScale scale) {
  std::vector<HistoryStep> history;
  // Recording makes no random draws, so these steps describe the same shop that
  // buildLargeSnapshot() returns for this scale. The snapshot itself is dropped.
  ShopGenerator(scale, &history).build();
  return history;
}

SnapshotPtr largeSnapshot(SnapshotScale scale) {
  static std::mutex mutex;
  static std::array<SnapshotPtr, 5> cache;
  // Held while a snapshot is built, so callers arriving together share one build, and a request
  // for another scale waits as well.
  const std::lock_guard lock(mutex);
  // The scale's numeric value is the index, so the enumerators must stay within 0 to 4 and the
  // array must grow if one is added.
  SnapshotPtr& slot = cache[static_cast<std::size_t>(scale)];
  if (!slot) slot = buildLargeSnapshot(scale);
  return slot;
}

}  // namespace carvelo::bench
