#pragma once

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace carvelo::bench {

// A page of the sidebar and what says it is shown: its own figures or rows
// in place, nothing of it still loading.
struct ProgramPage {
  QString name;
  QString path;
  std::function<bool(QWidget* page)> shown;
};

// Every page of the sidebar the benchmarks open, the start page first.
const std::vector<ProgramPage>& programPages();
const ProgramPage& programPage(const QString& name);

// Whether the window's current page is `page`'s, shown.
bool pageShown(QWidget* current, const ProgramPage& page);

}  // namespace carvelo::bench
