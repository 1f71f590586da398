/*
 * Checks which printer the picker takes as chosen: the default if there is one, otherwise the
 * first, and after that the selected row. Without printers nothing can be chosen or printed.
 */
#include "features/shared/printer_picker.h"

#include "ui/design_system/design_test_support.h"

#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace carvelo {
namespace printer_picker_test {

TEST(PrinterPicker, StartsAtTheDefaultPrinterAndGivesTheChosenOne) {
  testing::ensureApplication();
  PrinterPicker picker({QStringLiteral("Front desk"), QStringLiteral("Back office")}, QStringLiteral("Back office"));
  EXPECT_EQ(picker.windowTitle(), "Select printer");
  EXPECT_EQ(picker.chosen(), "Back office");
  // Rows follow the order of the names passed in, so row 0 is "Front desk".
  picker.list()->setCurrentRow(0);
  EXPECT_EQ(picker.chosen(), "Front desk");
  EXPECT_TRUE(picker.printButton()->isEnabled());
}

TEST(PrinterPicker, WithoutADefaultTheFirstPrinterIsChosen) {
  testing::ensureApplication();
  PrinterPicker picker({QStringLiteral("Front desk")}, QString());
  EXPECT_EQ(picker.chosen(), "Front desk");
  PrinterPicker none({}, QString());
  EXPECT_FALSE(none.chosen().has_value());
  EXPECT_FALSE(none.printButton()->isEnabled());
}

}  // namespace printer_picker_test
}  // namespace carvelo
