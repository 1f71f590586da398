/*
 * Checks that the busy indicator animates only while it can be seen, that a frame repaints no more
 * than needed, and that its bar sweeps across the track. The first two tests use a loading card in
 * a themed window, and an event filter notes which widgets paint. The last one drives a lone
 * indicator by hand through advance() and reads pixels from it, so it doesn't depend on timing.
 */
#include "ui/design_system/busy_indicator.h"

#include "design_test_support.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/theme.h"

#include <QEvent>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace carvelo {
namespace busy_indicator_test {

// Notes which widgets painted.
class PaintLog : public QObject {
 public:
  QSet<QObject*> painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted.insert(watched);
    // False passes the event on, so the widgets still paint as usual while they are logged.
    return false;
  }
};

// Before the window's members: widgets need the application.
struct ApplicationFirst {
  ApplicationFirst() { testing::ensureApplication(); }
};

struct LoadingCardInWindow : ApplicationFirst {
  QWidget root;
  // Owned by root through its layout; this and the indicator are plain pointers into that tree.
  QWidget* card;
  BusyIndicator* indicator;

  LoadingCardInWindow() {
    applyCarveloTheme(&root, buildCarveloTheme());
    auto* column = new QVBoxLayout(&root);
    card = loadingCard(QStringLiteral("Loading your dashboard\u2026"), QStringLiteral("dashboard-loading"));
    column->addWidget(card);
    indicator = card->findChild<BusyIndicator*>();
    root.resize(400, 200);
  }
};

TEST(BusyIndicatorTest, TheLoadingCardsIndicatorRunsOnlyWhileItIsShown) {
  LoadingCardInWindow window;
  ASSERT_NE(window.indicator, nullptr);
  EXPECT_FALSE(window.indicator->animating()) << "not shown yet";
  const struct Step {
    const char* name;
    std::function<void(LoadingCardInWindow&)> change;
    bool animating;
  } steps[] = {
      {"the window shown", [](LoadingCardInWindow& w) { w.root.show(); }, true},
      {"the card hidden", [](LoadingCardInWindow& w) { w.card->hide(); }, false},
      {"the card shown again", [](LoadingCardInWindow& w) { w.card->show(); }, true},
      {"the window hidden", [](LoadingCardInWindow& w) { w.root.hide(); }, false},
  };
  // The steps share one window and build on each other, so their order matters: the card can only
  // be shown again after it was hidden.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(window);
    testing::settle();
    EXPECT_EQ(window.indicator->animating(), step.animating);
  }
}

// Each frame repaints the indicator and what lies under it, never the text
// beside it: the main thread is waiting for the workspace meanwhile.
TEST(BusyIndicatorTest, AFrameRepaintsOnlyTheIndicatorsPlace) {
  LoadingCardInWindow window;
  window.root.show();
  // The window's first paint must be over before the log is attached, or the text would be noted
  // as painted.
  testing::settle();
  PaintLog log;
  for (QWidget* widget : window.root.findChildren<QWidget*>()) widget->installEventFilter(&log);
  window.indicator->advance();
  // A repaint asked for by advance() arrives as an event, so it is delivered before the log is
  // read.
  testing::settle();
  EXPECT_TRUE(log.painted.contains(window.indicator));
  auto* text = window.card->findChild<QLabel*>();
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(log.painted.contains(text));
}

// The bar slides from beyond the track's left end to beyond its right end.
TEST(BusyIndicatorTest, TheBarCrossesTheTrackOncePerSweep) {
  testing::ensureApplication();
  BusyIndicator indicator;
  indicator.resize(160, 4);
  // Samples the centre of the 160 by 4 track; grab() renders the widget without showing it.
  const auto middle = [&indicator] { return indicator.grab().toImage().pixelColor(80, 2); };
  EXPECT_EQ(indicator.frame(), 0);
  EXPECT_EQ(middle(), QColor::fromRgba(colors::container)) << "the bar has not entered yet";
  // Two halves bring the frame back to 0 only if the number of frames is even: 60 would give 30
  // and 30, but 61 would stop one short.
  for (int i = 0; i < BusyIndicator::kFramesPerSweep / 2; ++i) indicator.advance();
  EXPECT_EQ(middle(), QColor::fromRgba(colors::secondary)) << "half way";
  for (int i = 0; i < BusyIndicator::kFramesPerSweep / 2; ++i) indicator.advance();
  EXPECT_EQ(indicator.frame(), 0) << "a new sweep";
}

}  // namespace busy_indicator_test
}  // namespace carvelo
