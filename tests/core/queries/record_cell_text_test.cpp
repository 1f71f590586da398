#include <gtest/gtest.h>

#include "core/queries/record_cell_text.h"

using namespace carvelo;

// The search trims these and the CSV guard skips them before a formula sign.
TEST(RecordCellText, BlankIsUnicodeSpaceOrTheByteOrderMark) {
  const struct {
    char16_t c;
    bool blank;
  } cases[] = {
      {u' ', true},      {u'\t', true},     {u'\r', true},      {u'\n', true}, {u'\u00A0', true},
      {u'\u3000', true}, {u'\uFEFF', true}, {u'\u200B', false}, {u'=', false}, {u'a', false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isBlank(QChar(c.c)), c.blank) << static_cast<int>(c.c);
  }
}
