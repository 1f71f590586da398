/*
 * Checks the bundled licence notices against the real asset files in the source tree: each listed
 * component must resolve to a file with a recognisable phrase of its licence. The dialog test then
 * checks that the text pane follows the selected component.
 */
#include "ui/shell/licence_notices.h"

#include "ui/design_system/brand_logo.h"
#include "ui/shell/shell_test_support.h"

#include <QListWidget>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace carvelo {
namespace licence_notices_test {

// The assets folder is set through a free function and would outlive a single test, so TearDown
// clears it again.
struct LicenceNoticesTest : ::testing::Test {
  void SetUp() override {
    testing::ensureShellApplication();
    setAssetsDir(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../assets"));
  }
  void TearDown() override { setAssetsDir(QString()); }
};

// Phrases and notices are paired by index, so a component that is added or moved needs its phrase
// at the same position. The size assertion comes first because the loop indexes both lists.
TEST_F(LicenceNoticesTest, EveryComponentShipsItsLicenceText) {
  const QStringList telltales{QStringLiteral("SIL OPEN FONT LICENSE"),
                              QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE"),
                              QStringLiteral("public domain"),
                              QStringLiteral("Apache License"),
                              QStringLiteral("Permission is hereby granted"),
                              QStringLiteral("Redistribution and use")};
  ASSERT_EQ(licenceNotices().size(), telltales.size());
  for (int i = 0; i < telltales.size(); ++i) {
    const LicenceNotice& notice = licenceNotices().at(i);
    EXPECT_FALSE(assetPath(notice.asset).isEmpty()) << notice.asset.toStdString();
    EXPECT_TRUE(licenceText(notice).contains(telltales[i])) << notice.component.toStdString();
  }
  // A missing file yields a readable sentence naming the component, not an empty text.
  EXPECT_EQ(licenceText({QStringLiteral("Nothing"), QString(), QStringLiteral("licenses/none.txt")}),
            QStringLiteral("The licence text of Nothing is missing from this installation."));
}

TEST_F(LicenceNoticesTest, ChoosingAComponentShowsItsText) {
  LicenceNoticesDialog dialog;
  auto* text = dialog.findChild<QPlainTextEdit*>(QStringLiteral("licence-text"));
  EXPECT_TRUE(text->isReadOnly());
  // The first component's text is there before anything is chosen. Row 3 below counts from zero
  // and is the fourth component, the one paired with the Apache phrase above.
  EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("Copyright 2016-2022 The Inter Project Authors")));
  dialog.findChild<QListWidget*>(QStringLiteral("licence-components"))->setCurrentRow(3);
  EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("OpenSSL 3")));
}

}  // namespace licence_notices_test
}  // namespace carvelo
