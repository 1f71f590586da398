#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace carvelo::testing {

// Fonts and the PDF writer need a GUI application object; the first test
// that asks makes the one for the whole program.
inline void ensureGuiApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "documents_tests";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

// The program's own invoice font, read from the source tree.
inline QByteArray invoiceFontBytes() {
  QFile file(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../assets/fonts/Inter.ttf"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

// The PNG bytes of a plain image of that size, as a stored logo holds.
inline QByteArray pngImageBytes(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Runs a poppler tool over the PDF bytes (written to a file placed between
// `before` and `after`) and gives what it printed.
inline QString popplerOutput(const QString& tool, const QByteArray& pdf, const QStringList& before = {},
                             const QStringList& after = {}) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("document.pdf"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(pdf);
  file.close();
  QProcess process;
  process.start(tool, QStringList(before) << path << after);
  EXPECT_TRUE(process.waitForFinished(30000)) << qPrintable(tool);
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of each page as pdftotext lays it out.
inline QStringList pdfPageTexts(const QByteArray& pdf) {
  QStringList pages =
      popplerOutput(QStringLiteral("pdftotext"), pdf, {QStringLiteral("-layout")}, {QStringLiteral("-")})
          .split(QLatin1Char('\f'));
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

// What pdfinfo says of the document.
inline QString pdfInfo(const QByteArray& pdf) { return popplerOutput(QStringLiteral("pdfinfo"), pdf); }

// One word pdftotext found, with its box in points from the page's top left.
struct PdfWord {
  int page = 0;
  QString text;
  QRectF box;
};

inline QList<PdfWord> pdfWords(const QByteArray& pdf) {
  const QString html =
      popplerOutput(QStringLiteral("pdftotext"), pdf, {QStringLiteral("-bbox")}, {QStringLiteral("-")});
  static const QRegularExpression element(QStringLiteral(
      R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
  QList<PdfWord> words;
  int page = -1;
  for (const QRegularExpressionMatch& match : element.globalMatch(html)) {
    if (match.captured(0).startsWith(QStringLiteral("<page"))) {
      ++page;
      continue;
    }
    const QPointF topLeft(match.captured(1).toDouble(), match.captured(2).toDouble());
    const QPointF bottomRight(match.captured(3).toDouble(), match.captured(4).toDouble());
    words.append({page, match.captured(5), QRectF(topLeft, bottomRight)});
  }
  return words;
}

inline int pdfPageCount(const QByteArray& pdf) {
  for (const QString& line : pdfInfo(pdf).split(QLatin1Char('\n'))) {
    if (line.startsWith(QStringLiteral("Pages:"))) return line.mid(6).trimmed().toInt();
  }
  return -1;
}

}  // namespace carvelo::testing
