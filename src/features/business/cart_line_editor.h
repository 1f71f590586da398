#pragma once

#include <QDialog>
#include <QFuture>
#include <QString>

#include <cstdint>
#include <optional>

class QLineEdit;

namespace carvelo {

class FieldMessage;

// The new amounts of one cart line.
struct CartAmounts {
  std::int64_t quantity = 0;        // 1 to 1000000
  std::int64_t unitPriceMinor = 0;  // NPR minor units, 0 to 100000000
  friend bool operator==(const CartAmounts&, const CartAmounts&) = default;
};

// What the line editor is opened with for one cart line.
struct CartLineRequest {
  std::int64_t quantity = 0;
  QString detail;
  QString title;
  std::int64_t unitPriceMinor = 0;
  std::optional<std::int64_t> maxQuantity;
  bool rateEditable = true;
};

inline const QString kCartQuantityError = QStringLiteral("Enter a positive whole quantity.");
inline const QString kCartRateError = QStringLiteral("Enter a nonnegative amount with up to two decimals.");
inline const QString kPreservedRateText = QStringLiteral("Existing batch purchase cost is preserved.");

// What a save attempt finds: a message per field, or the amounts.
struct CartLineCheck {
  QString quantityError;
  QString rateError;
  std::optional<CartAmounts> amounts;
};
CartLineCheck checkCartLine(const QString& quantityText, const QString& rateText,
                            std::optional<std::int64_t> maxQuantity);

// The small form that changes one line's quantity and unit rate; it never
// touches the cart: the caller replaces its line with the result.
class CartLineEditor : public QDialog {
 public:
  static inline const QString kUpdateText = QStringLiteral("Update item");

  CartLineEditor(QWidget* parent, std::int64_t quantity, const QString& detail, const QString& title,
                 std::int64_t unitPriceMinor, std::optional<std::int64_t> maxQuantity, bool rateEditable);

  QLineEdit* quantityField() const { return quantity_; }
  QLineEdit* rateField() const { return rate_; }
  FieldMessage* quantityMessage() const { return quantityMessage_; }
  FieldMessage* rateMessage() const { return rateMessage_; }
  const std::optional<CartAmounts>& result() const { return result_; }

  // Validates both fields; closes with the amounts when both hold.
  void save();

 private:
  std::optional<std::int64_t> maxQuantity_;
  QLineEdit* quantity_;
  QLineEdit* rate_;
  FieldMessage* quantityMessage_;
  FieldMessage* rateMessage_;
  std::optional<CartAmounts> result_;
};

// Opens the editor over the context's window; completes with the amounts, or
// nothing when the user cancels. The caller checks that its line still exists.
QFuture<std::optional<CartAmounts>> editCartLine(QWidget* context, std::int64_t quantity, const QString& detail,
                                                 const QString& title, std::int64_t unitPriceMinor,
                                                 std::optional<std::int64_t> maxQuantity = std::nullopt,
                                                 bool rateEditable = true);
// The same, opened with a screen's request for one line.
QFuture<std::optional<CartAmounts>> editCartLine(QWidget* context, const CartLineRequest& request);

}  // namespace carvelo
