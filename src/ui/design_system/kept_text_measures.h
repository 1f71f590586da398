#pragma once

#include <QFont>
#include <QSize>
#include <QString>

namespace carvelo {

// What a text measures in a font, kept once measured. Measuring a text means
// shaping it, which costs far more than finding the measure again, and a
// page built anew (a new page of a table, a keystroke in a search) mostly
// shows texts measured before. The measures are dropped in bulk at a bound,
// so they never grow with the shop's history. For the UI thread only.

// As QFontMetrics(font).size(0, text): every line of the text, unwrapped.
QSize keptTextSize(const QFont& font, const QString& text);
// As QFontMetrics(font).horizontalAdvance(text).
int keptTextAdvance(const QFont& font, const QString& text);

}  // namespace carvelo
