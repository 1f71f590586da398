#pragma once

#include <QString>

class QAbstractItemModel;
class QComboBox;

namespace carvelo {

// A drop-down over a model that may be long: it never measures every entry
// to size itself, and its list lays out rows of one height.
QComboBox* choiceBox(QAbstractItemModel* model, const QString& objectName);

}  // namespace carvelo
