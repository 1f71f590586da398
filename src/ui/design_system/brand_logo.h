#pragma once

#include <QLabel>
#include <QString>

namespace carvelo {

inline const QString kLogoAsset = QStringLiteral("branding/CARVELO-logo.png");

// Where the application assets are: the folder set with `setAssetsDir`, else
// "data/assets" or "assets" beside the program.
void setAssetsDir(const QString& dir);
QString assetPath(const QString& relative);

// The round logo of the frames, `size` square, named for assistive
// technology; a plain navy disc stands in when the asset is missing.
QLabel* brandLogo(int size, QWidget* parent = nullptr);

}  // namespace carvelo
