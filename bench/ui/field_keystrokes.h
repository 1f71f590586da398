#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <functional>

namespace carvelo::bench {

// One keystroke into a field, with the layout and painting it causes.
inline void pressKey(QWidget* field, Qt::Key key, const QString& text) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(field, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(field, &up);
  QCoreApplication::processEvents();
}

// Types `typed` into the field and takes it back again, one keystroke per
// iteration; an error when the keys do not reach it. `settle`, when given,
// runs after each keystroke until what it asked for is shown.
inline void typeAndErase(benchmark::State& state, QLineEdit* field, const QString& typed,
                         const std::function<void()>& settle = {}) {
  if (!field || !field->isEnabled()) {
    state.SkipWithError("the field is not there");
    return;
  }
  field->setFocus();
  field->end(false);
  const QString before = field->text();
  const auto press = [&](Qt::Key key, const QString& text) {
    pressKey(field, key, text);
    if (settle) settle();
  };
  press(Qt::Key_unknown, typed.left(1));
  if (field->text() != before + typed.left(1)) state.SkipWithError("the keystroke did not reach the field");
  press(Qt::Key_Backspace, QString());
  qsizetype step = 0;
  const qsizetype cycle = typed.size() * 2;
  for (auto _ : state) {
    const qsizetype at = step++ % cycle;
    if (at < typed.size()) {
      press(Qt::Key_unknown, typed.mid(at, 1));
    } else {
      press(Qt::Key_Backspace, QString());
    }
  }
}

}  // namespace carvelo::bench
