#pragma once

#include <QString>

namespace carvelo {

// Registers "fonts/Inter.ttf" of the assets folder with the application;
// false when the file is missing or not a font (the toolkit's font stands in).
bool loadCarveloFonts(const QString& assetsDir);

}  // namespace carvelo
