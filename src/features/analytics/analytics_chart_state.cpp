/*
 * Works out the next state of the trend and ring charts: a function that changes a state takes it
 * by value and returns the changed copy, so a caller can compare old and new before storing it.
 */
#include "features/analytics/analytics_chart_state.h"

namespace carvelo {
namespace {

QString keyOf(const QStringList& labels) { return labels.join(QLatin1Char('|')); }

}  // namespace

TrendChartState withTrendLabels(TrendChartState state, const QStringList& labels) {
  const QString key = keyOf(labels);
  // The first labels meet no key and so keep a picked point; later ones drop it only when the
  // joined text differs.
  if (state.labelsKey && *state.labelsKey != key) state.picked.reset();
  state.labelsKey = key;
  return state;
}

TrendChartState toggleTrendSeries(TrendChartState state, const QString& name) {
  // remove() returns false for a name that was not hidden, so this flips it either way.
  if (!state.hidden.remove(name)) state.hidden.insert(name);
  return state;
}

DonutState withDonutLabels(DonutState state, const QStringList& labels) {
  const QString key = keyOf(labels);
  if (state.labelsKey && *state.labelsKey != key) state = DonutState();
  state.labelsKey = key;
  return state;
}

DonutState toggleDonutItem(DonutState state, int index, const QString& label) {
  if (!state.hidden.remove(label)) state.hidden.insert(label);
  state.picked = index;
  state.touched.reset();
  return state;
}

DonutState touchDonut(DonutState state, std::optional<int> item, bool tapEnded) {
  if (item != state.touched || (tapEnded && item)) state.touched = item;
  if (tapEnded && item) state.picked = item;
  return state;
}

QList<int> shownDonutItems(const DonutState& state, const QStringList& labels, const QList<std::int64_t>& values) {
  QList<int> shown;
  // Stops at the shorter list, so a label without a value is not shown.
  for (int i = 0; i < labels.size() && i < values.size(); ++i) {
    if (!state.hidden.contains(labels.at(i)) && values.at(i) > 0) shown.append(i);
  }
  return shown;
}

}  // namespace carvelo
