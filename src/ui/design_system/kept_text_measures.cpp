/*
 * Looks a text up by font and then by string, and measures it only on a miss. Each of the two
 * functions keeps its own static table, without locking.
 */
#include "ui/design_system/kept_text_measures.h"

#include <QFontMetrics>
#include <QHash>

namespace carvelo {

namespace {

constexpr qsizetype kKeptMeasures = 20000;

template <typename Measure, typename Measured>
Measure keptMeasure(QHash<QFont, QHash<QString, Measure>>& kept, const QFont& font, const QString& text,
                    const Measured& measured) {
  QHash<QString, Measure>& ofFont = kept[font];
  if (const auto found = ofFont.constFind(text); found != ofFont.cend()) return *found;
  // The bound holds for each font separately: the 20001st distinct text in a font empties that
  // font's table before it is stored, and other fonts keep theirs.
  if (ofFont.size() >= kKeptMeasures) ofFont.clear();
  return *ofFont.insert(text, measured(QFontMetrics(font)));
}

}  // namespace

QSize keptTextSize(const QFont& font, const QString& text) {
  static QHash<QFont, QHash<QString, QSize>> sizes;
  return keptMeasure(sizes, font, text, [&](const QFontMetrics& metrics) { return metrics.size(0, text); });
}

int keptTextAdvance(const QFont& font, const QString& text) {
  static QHash<QFont, QHash<QString, int>> advances;
  return keptMeasure(advances, font, text,
                     [&](const QFontMetrics& metrics) { return metrics.horizontalAdvance(text); });
}

}  // namespace carvelo
