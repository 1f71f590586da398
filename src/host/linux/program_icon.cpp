/*
 * Supplies an icon that puts off reading and drawing its image until a pixmap is requested. A
 * request picks one of a few fixed sides, takes that drawing from a cache or makes it, and scales
 * it down when a smaller one was wanted. If the logo cannot be loaded, a drawn letter stands in
 * for it.
 */
#include "linux/program_icon.h"

#include "branding/round_logo.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace carvelo::host {
namespace {

constexpr int kSide = 64;
constexpr int kLogoSides[] = {16, 32, 48, 64, 128, 256};

int& Drawings() {
  static int drawings = 0;
  return drawings;
}

QPixmap DrawnLetter() {
  QPixmap pixmap(kSide, kSide);
  // A new pixmap has undefined contents, so without this fill the corners outside the rounded
  // square could show stray pixels.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x0b, 0x2e, 0x5c));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(pixmap.rect(), 12, 12);
  QFont font = painter.font();
  font.setPixelSize(40);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("C"));
  return pixmap;
}

QPixmap RoundLogo(const QPixmap& logo, int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  paintRoundLogo(pixmap, side, logo, Qt::transparent);
  return pixmap;
}

// Reads and draws the logo only when a size of it is asked for: the window
// and the tray want it once the window is shown, and by then the
// application has started reading its workspace.
class RoundLogoEngine : public QIconEngine {
 public:
  explicit RoundLogoEngine(QString path) : path_(std::move(path)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
    // As an icon of fixed sizes would: the nearest one not smaller, scaled
    // down to the size wanted, else the largest.
    const int wanted = std::min(size.width(), size.height());
    // The largest side is the starting value and stays when no candidate is big enough: 40 picks
    // 48, while 300 keeps 256.
    int side = kLogoSides[std::size(kLogoSides) - 1];
    for (int candidate : kLogoSides) {
      if (candidate >= wanted) {
        side = candidate;
        break;
      }
    }
    auto drawn = drawn_.constFind(side);
    // Keyed by the fixed side and not by the requested size, so requests for 40 and 48 share one
    // drawing.
    if (drawn == drawn_.constEnd()) drawn = drawn_.insert(side, Draw(side));
    // Compares with the real width, not side, because the fallback letter is never wider than 64.
    // A request for 100 picks side 128, yet a 64-pixel letter is returned as it is instead of
    // being enlarged.
    if (wanted <= 0 || wanted >= drawn->width()) return *drawn;
    return drawn->scaled(wanted, wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (int side : kLogoSides) sizes.append(QSize(side, side));
    return sizes;
  }

  // The copy takes the cached drawings along; after that the two engines fill their caches
  // separately.
  QIconEngine* clone() const override { return new RoundLogoEngine(*this); }
  QString key() const override { return QStringLiteral("carvelo-round-logo"); }
  bool isNull() override { return false; }

 private:
  QPixmap Draw(int side) {
    ++Drawings();
    if (!read_) {
      // Set before the load, so a missing file is tried once per engine and later sizes go
      // straight to the letter.
      read_ = true;
      logo_ = QPixmap(path_);
    }
    if (logo_.isNull()) {
      const QPixmap letter = DrawnLetter();
      return side >= kSide ? letter : letter.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return RoundLogo(logo_, side);
  }

  QString path_;
  bool read_ = false;
  QPixmap logo_;
  QHash<int, QPixmap> drawn_;
};

}  // namespace

int ProgramIconDrawings() { return Drawings(); }

QIcon ProgramIcon() {
  // QIcon takes ownership of the engine, so nothing here deletes it.
  return QIcon(new RoundLogoEngine(QCoreApplication::applicationDirPath() +
                                   QStringLiteral("/data/assets/branding/CARVELO-logo.png")));
}

}  // namespace carvelo::host
