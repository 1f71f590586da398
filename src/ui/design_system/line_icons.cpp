/*
 * Paints named icons as outline glyphs that share one 24-unit grid and one pen. linePixmap
 * prepares a painter with the scale, the pen and no brush, then looks the name up in the table
 * kept by drawings() and calls the glyph function found there, or box for an unknown name. The
 * glyph functions therefore set neither size nor colour themselves, and their coordinates should
 * stay inside 0 to 24, less half the stroke, or the edges are cut off. lineIcon calls linePixmap
 * twice, for the normal and the disabled look.
 */
#include "ui/design_system/line_icons.h"

#include "ui/design_system/blank_pixmap.h"
#include "ui/design_system/colors.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace carvelo {
namespace {

using Draw = void (*)(QPainter&);

// Glyphs on a 24-unit grid, stroked with the pen already set.
void box(QPainter& p) { p.drawRoundedRect(QRectF(4, 4, 16, 16), 3, 3); }
// The corner positions 4 and 13 with a side of 7 give tiles from 4 to 11 and from 13 to 20, so the
// gap of 2 is centred on 12.
void grid(QPainter& p) {
  for (double x : {4.0, 13.0})
    for (double y : {4.0, 13.0}) p.drawRoundedRect(QRectF(x, y, 7, 7), 1.5, 1.5);
}
// The bars share the foot at y 19. As y grows downwards, the smaller end value is the taller bar:
// the heights are 7, 13 and 9.
void bars(QPainter& p) {
  p.drawLine(QPointF(6, 19), QPointF(6, 12));
  p.drawLine(QPointF(12, 19), QPointF(12, 6));
  p.drawLine(QPointF(18, 19), QPointF(18, 10));
}
// The corner radius is half the height of 7, which turns both ends into half circles.
void capsule(QPainter& p) {
  p.drawRoundedRect(QRectF(3, 8.5, 18, 7), 3.5, 3.5);
  p.drawLine(QPointF(12, 8.5), QPointF(12, 15.5));
}
// One open stroke runs from the handle down the side, along the bottom and back over the top of
// the basket, stopping at x 7 close to the slanted side.
void cart(QPainter& p) {
  p.drawPolyline(QPolygonF({{3, 5}, {6, 5}, {8, 15}, {18, 15}, {20, 8}, {7, 8}}));
  p.drawEllipse(QPointF(9, 19), 1.3, 1.3);
  p.drawEllipse(QPointF(17, 19), 1.3, 1.3);
}
// QPainter takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so 0
// to 180 * 16 is the upper half. The arc's centre lies at y 8, which lets the handle end exactly
// on the bag's top edge.
void bag(QPainter& p) {
  p.drawRoundedRect(QRectF(5, 8, 14, 12), 2, 2);
  p.drawArc(QRectF(8.5, 4, 7, 8), 0, 180 * 16);
}
// Both shoulder arcs are upper halves of ellipses centred at y 18, so the two figures end on the
// same line although their heads differ in size.
void people(QPainter& p) {
  p.drawEllipse(QPointF(9, 8), 3, 3);
  p.drawArc(QRectF(3, 13, 12, 10), 0, 180 * 16);
  p.drawEllipse(QPointF(16.5, 9), 2.5, 2.5);
  p.drawArc(QRectF(13, 14, 8, 8), 0, 180 * 16);
}
void document(QPainter& p) {
  p.drawRoundedRect(QRectF(6, 3, 12, 18), 2, 2);
  for (double y : {8.0, 12.0, 16.0}) p.drawLine(QPointF(9, y), QPointF(15, y));
}
// QPainterPath::arcTo takes whole degrees, unlike drawArc with its sixteenths. The arc begins at
// (17, 10), where the line before it ends, and comes down at (7, 10), so no extra joining line
// appears. Closing the path draws the left flare from (7, 14.5) to (5, 17).
void bell(QPainter& p) {
  QPainterPath path;
  path.moveTo(5, 17);
  path.lineTo(19, 17);
  path.lineTo(17, 14.5);
  path.lineTo(17, 10);
  path.arcTo(QRectF(7, 4, 10, 12), 0, 180);
  path.lineTo(7, 14.5);
  path.closeSubpath();
  p.drawPath(path);
  p.drawLine(QPointF(10.5, 20), QPointF(13.5, 20));
}
void warning(QPainter& p) {
  p.drawPolygon(QPolygonF({{12, 3.5}, {21, 19.5}, {3, 19.5}}));
  p.drawLine(QPointF(12, 9.5), QPointF(12, 13.5));
  // A single point shows as a round dot as wide as the stroke because the pen has round caps.
  p.drawPoint(QPointF(12, 16.5));
}
// The lower arrow is the upper one turned by half a turn about (12, 12); a change to one needs the
// mirrored change in the other.
void arrows(QPainter& p) {
  p.drawLine(QPointF(4, 8), QPointF(20, 8));
  p.drawPolyline(QPolygonF({{16, 4}, {20, 8}, {16, 12}}));
  p.drawLine(QPointF(4, 16), QPointF(20, 16));
  p.drawPolyline(QPolygonF({{8, 12}, {4, 16}, {8, 20}}));
}
// Arcs from 30 to 180 and from 210 to 360 degrees leave two gaps of 30 degrees. The heads sit by
// the arc ends at 180 and 360 degrees, and each point of the second is 24 minus the matching point
// of the first.
void sync(QPainter& p) {
  p.drawArc(QRectF(5, 5, 14, 14), 30 * 16, 150 * 16);
  p.drawArc(QRectF(5, 5, 14, 14), 210 * 16, 150 * 16);
  p.drawPolyline(QPolygonF({{5, 6}, {5.5, 10.5}, {10, 10}}));
  p.drawPolyline(QPolygonF({{19, 18}, {18.5, 13.5}, {14, 14}}));
}
void gear(QPainter& p) {
  p.drawEllipse(QPointF(12, 12), 3, 3);
  p.drawEllipse(QPointF(12, 12), 7.5, 7.5);
  for (int i = 0; i < 8; ++i) {
    // Saving and restoring keeps each tooth's shift and turn from adding to the next. For i = 2
    // the turn is 90 degrees clockwise, and the tooth runs from (19.5, 12) to (21.5, 12).
    p.save();
    p.translate(12, 12);
    p.rotate(45 * i);
    p.drawLine(QPointF(0, -7.5), QPointF(0, -9.5));
    p.restore();
  }
}
void menu(QPainter& p) {
  for (double y : {7.0, 12.0, 17.0}) p.drawLine(QPointF(4, y), QPointF(20, y));
}
// The middle bar stops at 13 instead of 15 to leave room for the chevron, whose tip points at it
// from x 17.
void menuOpen(QPainter& p) {
  p.drawLine(QPointF(4, 7), QPointF(15, 7));
  p.drawLine(QPointF(4, 12), QPointF(13, 12));
  p.drawLine(QPointF(4, 17), QPointF(15, 17));
  p.drawPolyline(QPolygonF({{20, 9}, {17, 12}, {20, 15}}));
}
void arrowBack(QPainter& p) {
  p.drawLine(QPointF(5, 12), QPointF(19, 12));
  p.drawPolyline(QPolygonF({{11, 6}, {5, 12}, {11, 18}}));
}
void arrowForward(QPainter& p) {
  p.drawLine(QPointF(5, 12), QPointF(19, 12));
  p.drawPolyline(QPolygonF({{13, 6}, {19, 12}, {13, 18}}));
}
void search(QPainter& p) {
  p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
  p.drawLine(QPointF(15, 15), QPointF(20, 20));
}
// The sides start at y 6, the middle of the top ellipse, and end at y 18, the middle of the lowest
// arc, so they meet the curves at their widest points. A start of 180 * 16 with an equal span
// draws the lower half, the visible front rim.
void storage(QPainter& p) {
  p.drawEllipse(QRectF(5, 3.5, 14, 5));
  p.drawLine(QPointF(5, 6), QPointF(5, 18));
  p.drawLine(QPointF(19, 6), QPointF(19, 18));
  p.drawArc(QRectF(5, 9.5, 14, 5), 180 * 16, 180 * 16);
  p.drawArc(QRectF(5, 15.5, 14, 5), 180 * 16, 180 * 16);
}
// Builds the outline shared by cloudOff and cloudUpload. Negative sweeps run clockwise: the left
// bump goes from its bottom to its top, the middle one over the crown, the right one from its top
// to its bottom at (18, 18.5). arcTo joins each arc to the point before it with a straight line,
// and closing the path draws the flat base back to (7, 18.5).
QPainterPath cloud() {
  QPainterPath path;
  path.moveTo(7, 18.5);
  path.arcTo(QRectF(2.5, 10, 9, 9), 270, -180);
  path.arcTo(QRectF(6.5, 5, 11, 11), 160, -150);
  path.arcTo(QRectF(14, 10.5, 8, 8), 90, -180);
  path.closeSubpath();
  return path;
}
void cloudOff(QPainter& p) {
  p.drawPath(cloud());
  p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
}
// The arrow's shaft and head meet at (12, 11), inside the outline.
void cloudUpload(QPainter& p) {
  p.drawPath(cloud());
  p.drawLine(QPointF(12, 17), QPointF(12, 11));
  p.drawPolyline(QPolygonF({{9.5, 13.5}, {12, 11}, {14.5, 13.5}}));
}
void chevronDown(QPainter& p) { p.drawPolyline(QPolygonF({{6.5, 9.5}, {12, 15}, {17.5, 9.5}})); }
void chevronUp(QPainter& p) { p.drawPolyline(QPolygonF({{6.5, 14.5}, {12, 9}, {17.5, 14.5}})); }
void plus(QPainter& p) {
  p.drawLine(QPointF(12, 5), QPointF(12, 19));
  p.drawLine(QPointF(5, 12), QPointF(19, 12));
}
void cross(QPainter& p) {
  p.drawLine(QPointF(7, 7), QPointF(17, 17));
  p.drawLine(QPointF(17, 7), QPointF(7, 17));
}
// The short line marks off the end of the pencil. Its ends lie exactly on the two long edges,
// where x + y is 21 and 27, so it must move together with them.
void pencil(QPainter& p) {
  p.drawPolygon(QPolygonF({{5, 19}, {5.5, 15.5}, {15.5, 5.5}, {18.5, 8.5}, {8.5, 18.5}}));
  p.drawLine(QPointF(13.5, 7.5), QPointF(16.5, 10.5));
}
// The handle and the body are open strokes that end on the lid line at y 7, which closes both.
void bin(QPainter& p) {
  p.drawLine(QPointF(4.5, 7), QPointF(19.5, 7));
  p.drawPolyline(QPolygonF({{9.5, 7}, {9.5, 4.5}, {14.5, 4.5}, {14.5, 7}}));
  p.drawPolyline(QPolygonF({{6.5, 7}, {7.5, 19.5}, {16.5, 19.5}, {17.5, 7}}));
  p.drawLine(QPointF(10.5, 10.5), QPointF(10.5, 16.5));
  p.drawLine(QPointF(13.5, 10.5), QPointF(13.5, 16.5));
}
void check(QPainter& p) { p.drawPolyline(QPolygonF({{5, 12.5}, {10, 17.5}, {19, 7}})); }
void chevronLeft(QPainter& p) { p.drawPolyline(QPolygonF({{14.5, 6.5}, {9, 12}, {14.5, 17.5}})); }
void chevronRight(QPainter& p) { p.drawPolyline(QPolygonF({{9.5, 6.5}, {15, 12}, {9.5, 17.5}})); }
void arrowUp(QPainter& p) {
  p.drawLine(QPointF(12, 19), QPointF(12, 5));
  p.drawPolyline(QPolygonF({{6, 11}, {12, 5}, {18, 11}}));
}
// This is arrowUp mirrored, with each y replaced by 24 - y: the head's 11 becomes 13 and the tip's
// 5 becomes 19.
void arrowDown(QPainter& p) {
  p.drawLine(QPointF(12, 5), QPointF(12, 19));
  p.drawPolyline(QPolygonF({{6, 13}, {12, 19}, {18, 13}}));
}
// The ring has radius 9 and spans 3 to 21, while the arms of plus span 5 to 19, which leaves 2
// units between them. Longer arms in plus would touch the ring here.
void circledPlus(QPainter& p) {
  p.drawEllipse(QPointF(12, 12), 9, 9);
  plus(p);
}
void personAdd(QPainter& p) {
  p.drawEllipse(QPointF(10, 8.5), 3.5, 3.5);
  p.drawArc(QRectF(3.5, 14, 13, 10), 0, 180 * 16);
  p.drawLine(QPointF(19, 8), QPointF(19, 14));
  p.drawLine(QPointF(16, 11), QPointF(22, 11));
}
// The frame is the same as in box, the fallback glyph, so the cross alone tells the two apart.
void pharmacy(QPainter& p) {
  p.drawRoundedRect(QRectF(4, 4, 16, 16), 3, 3);
  p.drawLine(QPointF(12, 8), QPointF(12, 16));
  p.drawLine(QPointF(8, 12), QPointF(16, 12));
}
// The level line ends at x 7 and 17, where the slanted walls stand at y 14.5 (about 6.9 and 17.1).
// Moving it up or down needs new ends.
void flask(QPainter& p) {
  p.drawPolygon(QPolygonF({{9.5, 3.5}, {14.5, 3.5}, {14.5, 9}, {19.5, 19.5}, {4.5, 19.5}, {9.5, 9}}));
  p.drawLine(QPointF(7, 14.5), QPointF(17, 14.5));
}
void house(QPainter& p) {
  p.drawPolyline(QPolygonF({{3.5, 11.5}, {12, 4}, {20.5, 11.5}}));
  p.drawPolyline(QPolygonF({{6, 10}, {6, 20}, {18, 20}, {18, 10}}));
}
// The clasp's right edge, 13.5 + 7, falls on the wallet's right edge, 3.5 + 17, so the two strokes
// coincide at 20.5.
void wallet(QPainter& p) {
  p.drawRoundedRect(QRectF(3.5, 6, 17, 13), 2, 2);
  p.drawRoundedRect(QRectF(13.5, 10, 7, 5), 1.5, 1.5);
}
// The negative span runs clockwise, from the top of the ellipse at (12, 10) past (20, 15) to its
// bottom at (12, 20).
void back(QPainter& p) {
  p.drawPolyline(QPolygonF({{9, 5}, {4, 10}, {9, 15}}));
  p.drawArc(QRectF(4, 10, 16, 10), 90 * 16, -180 * 16);
}

// A filled disc in the stroke colour, for details too small to outline. The painter's state is
// saved and restored because callers go on stroking afterwards or draw more dots.
void dot(QPainter& p, QPointF at, double radius) {
  p.save();
  // The colour must be read before the next line: setting a pen by style alone replaces the whole
  // pen, and its colour becomes black.
  p.setBrush(p.pen().color());
  p.setPen(Qt::NoPen);
  p.drawEllipse(at, radius, radius);
  p.restore();
}
// The dot ends at y 9.1 and the stroke's round cap begins at about 10.1, so one unit keeps them
// apart.
void info(QPainter& p) {
  p.drawEllipse(QPointF(12, 12), 9, 9);
  p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
  dot(p, QPointF(12, 7.8), 1.3);
}
// The two rings run from 3.5 to 7 and so cross the frame's top edge at 5.5.
void calendar(QPainter& p) {
  p.drawRoundedRect(QRectF(4, 5.5, 16, 14.5), 2, 2);
  p.drawLine(QPointF(4, 10), QPointF(20, 10));
  p.drawLine(QPointF(8.5, 3.5), QPointF(8.5, 7));
  p.drawLine(QPointF(15.5, 3.5), QPointF(15.5, 7));
}
// A delivery truck, for purchases arriving.
void truck(QPainter& p) {
  // The body is drawn in pieces that stop just short of the wheels, at x 5 and 9.5 around the
  // first and 15 and 19.5 around the second. The wheels are not filled, so a line through them
  // would show.
  p.drawPolyline(QPolygonF({{14, 16.5}, {14, 6}, {2.5, 6}, {2.5, 16.5}, {5, 16.5}}));
  p.drawPolyline(QPolygonF({{14, 9}, {18, 9}, {21.5, 12.5}, {21.5, 16.5}, {19.5, 16.5}}));
  p.drawLine(QPointF(9.5, 16.5), QPointF(15, 16.5));
  p.drawEllipse(QPointF(7.2, 17), 2, 2);
  p.drawEllipse(QPointF(17.3, 17), 2, 2);
}
// A lidded carton, for stock.
void carton(QPainter& p) {
  // The lid's lower edge at y 9 also closes the body, which is stroked open at the top.
  p.drawRoundedRect(QRectF(3.5, 4, 17, 5), 1.5, 1.5);
  p.drawPolyline(QPolygonF({{5, 9}, {5, 20}, {19, 20}, {19, 9}}));
  p.drawLine(QPointF(10, 13), QPointF(14, 13));
}
// An office block, for suppliers.
void building(QPainter& p) {
  // Both blocks are left open at the bottom and stand on the ground line, which reaches one unit
  // past them on either side.
  p.drawPolyline(QPolygonF({{3.5, 20.5}, {3.5, 4}, {13, 4}, {13, 20.5}}));
  p.drawPolyline(QPolygonF({{13, 9}, {20.5, 9}, {20.5, 20.5}}));
  p.drawLine(QPointF(2.5, 20.5), QPointF(21.5, 20.5));
  for (double y : {8.0, 12.0, 16.0}) {
    dot(p, QPointF(7, y), 0.9);
    dot(p, QPointF(10, y), 0.9);
  }
  dot(p, QPointF(17, 13), 0.9);
  dot(p, QPointF(17, 16.5), 0.9);
}
// A till receipt with a torn edge, for expenses.
void receipt(QPainter& p) {
  // The torn edge alternates between y 20.5 and 19. A polyline does not close itself, so the first
  // point is repeated at the end.
  p.drawPolyline(QPolygonF({{5, 3.5},
                            {5, 20.5},
                            {7.5, 19},
                            {10, 20.5},
                            {12.5, 19},
                            {15, 20.5},
                            {17.5, 19},
                            {19, 20.5},
                            {19, 3.5},
                            {5, 3.5}}));
  for (double y : {8.0, 12.0}) p.drawLine(QPointF(8.5, y), QPointF(15.5, y));
  p.drawLine(QPointF(8.5, 16), QPointF(12, 16));
}
// A page with a folded corner, for invoices.
void page(QPainter& p) {
  // The outline cuts the corner from (14, 3) to (18.5, 7.5); the second stroke adds the flap
  // through (14, 7.5) and shares both of those points.
  p.drawPolygon(QPolygonF({{5.5, 3}, {14, 3}, {18.5, 7.5}, {18.5, 21}, {5.5, 21}}));
  p.drawPolyline(QPolygonF({{14, 3}, {14, 7.5}, {18.5, 7.5}}));
  for (double y : {12.0, 16.0}) p.drawLine(QPointF(8.5, y), QPointF(15.5, y));
}
// Bars in a frame, for reports.
void framedBars(QPainter& p) {
  p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 2.5, 2.5);
  p.drawLine(QPointF(8, 16.5), QPointF(8, 12));
  p.drawLine(QPointF(12, 16.5), QPointF(12, 7.5));
  p.drawLine(QPointF(16, 16.5), QPointF(16, 10.5));
}
void floppy(QPainter& p) {
  p.drawPolygon(QPolygonF({{4, 4}, {16.5, 4}, {20, 7.5}, {20, 20}, {4, 20}}));
  p.drawPolyline(QPolygonF({{8, 4}, {8, 8.5}, {15, 8.5}, {15, 4}}));
  p.drawEllipse(QPointF(12, 14.5), 2.3, 2.3);
}
// The back of the folder ends at y 10, just above the front's top edge at 10.5. The front is a
// slanted panel drawn as a closed polygon.
void folderOpen(QPainter& p) {
  p.drawPolyline(QPolygonF({{3.5, 18}, {3.5, 5}, {9, 5}, {11, 7.5}, {18.5, 7.5}, {18.5, 10}}));
  p.drawPolygon(QPolygonF({{3.5, 19}, {6.5, 10.5}, {21, 10.5}, {18, 19}}));
}
// The arc starts at 60 degrees and spans 300, leaving the upper right open from 0 to 60. The head
// sits near the 60-degree end.
void refresh(QPainter& p) {
  p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 300 * 16);
  p.drawPolyline(QPolygonF({{15.5, 3}, {16.5, 6.5}, {13, 7.8}}));
}
void image(QPainter& p) {
  p.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 2, 2);
  p.drawPolyline(QPolygonF({{4, 17.5}, {9, 12}, {13, 16}, {15.5, 13.5}, {20, 18}}));
  p.drawEllipse(QPointF(15.5, 8.8), 1.5, 1.5);
}
// The shaft begins at x 12, the right edge of the ring with centre 8 and radius 4.
void key(QPainter& p) {
  p.drawEllipse(QPointF(8, 12), 4, 4);
  p.drawLine(QPointF(12, 12), QPointF(21, 12));
  p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
  p.drawLine(QPointF(21, 12), QPointF(21, 15));
}
// An eye, for previews.
void eye(QPainter& p) {
  // A quadratic curve reaches only halfway to its control point. With controls at y 2.5 and 21.5
  // the lids peak at 7.25 and 16.75, which leaves room for the iris between 9 and 15.
  QPainterPath lids;
  lids.moveTo(2.5, 12);
  lids.quadTo(12, 2.5, 21.5, 12);
  lids.quadTo(12, 21.5, 2.5, 12);
  p.drawPath(lids);
  p.drawEllipse(QPointF(12, 12), 3, 3);
}
// The eye struck through: a hidden text may be shown.
void eyeOff(QPainter& p) {
  eye(p);
  p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
}
// A page marked PDF by a band across its foot.
void pdfPage(QPainter& p) {
  // The page is left open and ends at y 13, the top of the band. Nothing is filled, so a full
  // outline would show through the band.
  p.drawPolyline(QPolygonF({{18.5, 13}, {18.5, 7.5}, {14, 3}, {5.5, 3}, {5.5, 13}}));
  p.drawPolyline(QPolygonF({{14, 3}, {14, 7.5}, {18.5, 7.5}}));
  p.drawRoundedRect(QRectF(3.5, 13, 17, 8), 1.5, 1.5);
  for (double x : {7.5, 12.0, 16.5}) dot(p, QPointF(x, 17), 1.1);
}
// The body is open between x 7 and 17 at the bottom, where the sheet, exactly that wide, comes
// out.
void printer(QPainter& p) {
  p.drawPolyline(QPolygonF({{7, 8.5}, {7, 3.5}, {17, 3.5}, {17, 8.5}}));
  p.drawPolyline(QPolygonF({{7, 17}, {4, 17}, {4, 8.5}, {20, 8.5}, {20, 17}, {17, 17}}));
  p.drawRect(QRectF(7, 13.5, 10, 7));
}
void download(QPainter& p) {
  p.drawLine(QPointF(12, 4), QPointF(12, 15));
  p.drawPolyline(QPolygonF({{7.5, 10.5}, {12, 15}, {16.5, 10.5}}));
  p.drawPolyline(QPolygonF({{5, 16}, {5, 19.5}, {19, 19.5}, {19, 16}}));
}

// The table is built on the first call and shared by later ones, so the returned reference stays
// valid while the program runs. Several names may lead to one glyph, as "close" and "clear" do. To
// add an icon, write its function above and enter its name here; box is left out on purpose of the
// lookup, being the answer for names not found.
const QHash<QString, Draw>& drawings() {
  static const QHash<QString, Draw> drawings{
      {QStringLiteral("dashboard_outlined"), grid},
      {QStringLiteral("grid_view"), grid},
      {QStringLiteral("bar_chart_outlined"), bars},
      {QStringLiteral("assessment_outlined"), framedBars},
      {QStringLiteral("medication_outlined"), capsule},
      {QStringLiteral("inventory_outlined"), carton},
      {QStringLiteral("shopping_bag_outlined"), bag},
      {QStringLiteral("shopping_cart_outlined"), cart},
      {QStringLiteral("assignment_return_outlined"), back},
      {QStringLiteral("people_outline"), people},
      {QStringLiteral("business_outlined"), building},
      {QStringLiteral("account_balance_wallet_outlined"), wallet},
      {QStringLiteral("swap_horiz"), arrows},
      {QStringLiteral("receipt_long_outlined"), receipt},
      {QStringLiteral("description_outlined"), page},
      {QStringLiteral("article_outlined"), document},
      {QStringLiteral("warning_amber_outlined"), warning},
      {QStringLiteral("notifications_outlined"), bell},
      {QStringLiteral("notifications_none"), bell},
      {QStringLiteral("sync_outlined"), sync},
      {QStringLiteral("settings_outlined"), gear},
      {QStringLiteral("menu"), menu},
      {QStringLiteral("menu_open"), menuOpen},
      {QStringLiteral("arrow_back"), arrowBack},
      {QStringLiteral("arrow_forward"), arrowForward},
      {QStringLiteral("search"), search},
      {QStringLiteral("storage"), storage},
      {QStringLiteral("cloud_off"), cloudOff},
      {QStringLiteral("local_pharmacy"), pharmacy},
      {QStringLiteral("science_outlined"), flask},
      {QStringLiteral("home"), house},
      {QStringLiteral("home_outlined"), house},
      {QStringLiteral("info_outline"), info},
      {QStringLiteral("calendar_today"), calendar},
      {QStringLiteral("save_outlined"), floppy},
      {QStringLiteral("folder_open_outlined"), folderOpen},
      {QStringLiteral("refresh"), refresh},
      {QStringLiteral("image_outlined"), image},
      {QStringLiteral("key_outlined"), key},
      {QStringLiteral("cloud_upload_outlined"), cloudUpload},
      {QStringLiteral("add"), plus},
      {QStringLiteral("close"), cross},
      {QStringLiteral("expand_more"), chevronDown},
      {QStringLiteral("expand_less"), chevronUp},
      {QStringLiteral("edit_outlined"), pencil},
      {QStringLiteral("delete_outline"), bin},
      {QStringLiteral("person_add_alt"), personAdd},
      {QStringLiteral("preview_outlined"), eye},
      {QStringLiteral("visibility"), eye},
      {QStringLiteral("visibility_off"), eyeOff},
      {QStringLiteral("picture_as_pdf_outlined"), pdfPage},
      {QStringLiteral("print_outlined"), printer},
      {QStringLiteral("local_shipping_outlined"), truck},
      {QStringLiteral("download"), download},
      {QStringLiteral("clear"), cross},
      {QStringLiteral("check"), check},
      {QStringLiteral("chevron_left"), chevronLeft},
      {QStringLiteral("chevron_right"), chevronRight},
      {QStringLiteral("arrow_upward"), arrowUp},
      {QStringLiteral("arrow_downward"), arrowDown},
      {QStringLiteral("add_circle_outline"), circledPlus},
  };
  return drawings;
}

}  // namespace

QPixmap linePixmap(const QString& name, int size, const QColor& color) {
  QPixmap pixmap = blankPixmap(size);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Maps the 24 units onto the pixmap and scales the stroke with them: at size 18 the factor is
  // 0.75 and the 1.8 stroke becomes 1.35 wide. It has to come before the glyph is drawn.
  painter.scale(size / 24.0, size / 24.0);
  painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Without a brush the closed shapes stay outlines, which glyphs made of overlapping shapes count
  // on.
  painter.setBrush(Qt::NoBrush);
  drawings().value(name, box)(painter);
  return pixmap;
}

// The given colour applies to the normal look alone; the disabled pixmap takes a fixed grey from
// the palette, so it looks alike whatever the accent.
QIcon lineIcon(const QString& name, int size, const QColor& color) {
  QIcon icon(linePixmap(name, size, color));
  icon.addPixmap(linePixmap(name, size, QColor::fromRgba(colors::disabledForeground)), QIcon::Disabled);
  return icon;
}

// Tells a real glyph from the fallback, which linePixmap's result does not reveal.
bool hasLineIcon(const QString& name) { return drawings().contains(name); }

}  // namespace carvelo
