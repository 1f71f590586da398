#pragma once

#include <QColor>
#include <QString>

namespace carvelo {

// The fixed colours of the application's look, in one place.
namespace colors {
inline constexpr QRgb primary = 0xFF0B246D;
inline constexpr QRgb secondary = 0xFF1748AD;
inline constexpr QRgb container = 0xFFEAF1FC;
inline constexpr QRgb error = 0xFFC9454B;
inline constexpr QRgb pageBackground = 0xFFF2F6FC;
inline constexpr QRgb divider = 0xFFDFE7F2;
inline constexpr QRgb ink = 0xFF0D1C2E;
inline constexpr QRgb muted = 0xFF596C88;
inline constexpr QRgb disabledForeground = 0xFF9AA8BC;
inline constexpr QRgb disabledBackground = 0xFFE2EAF3;
inline constexpr QRgb focusRing = 0xFF071B4F;
inline constexpr QRgb tableHeading = 0xFFF8FAFD;
inline constexpr QRgb cardShadow = 0x080B246D;
// The status tones besides error, primary and muted.
inline constexpr QRgb positive = 0xFF16845A;
inline constexpr QRgb warning = 0xFFC47A16;
// The dark navigation surfaces: the desktop sidebar, the phone's bars and drawer.
inline constexpr QRgb navigationSurface = 0xFF071B4F;
inline constexpr QRgb navigationDivider = 0xFF233764;
inline constexpr QRgb navigationSectionDivider = 0xFF334670;
inline constexpr QRgb navigationSectionText = 0xFFA3B5D7;
inline constexpr QRgb navigationSelected = 0xFF214A9A;
inline constexpr QRgb navigationText = 0xFFC9D6EE;
}  // namespace colors

// The five tones of status badges; each screen names the tone of its badges.
enum class StatusTone { positive, warning, critical, neutral, muted };

QColor statusToneColor(StatusTone tone);

// `base` with its alpha replaced by `opacity` (0 to 1).
QColor withOpacity(QColor base, double opacity);

// "#rrggbb", as a style sheet names the colour.
QString colorHex(QRgb rgb);

}  // namespace carvelo
