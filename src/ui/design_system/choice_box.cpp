/*
 * Builds a combo box whose width follows a minimum of sixteen characters, not its longest entry;
 * longer entries are cut with an ellipsis in the list.
 */
#include "ui/design_system/choice_box.h"

#include <QComboBox>
#include <QListView>

namespace carvelo {

QComboBox* choiceBox(QAbstractItemModel* model, const QString& objectName) {
  auto* box = new QComboBox;
  box->setObjectName(objectName);
  box->setModel(model);
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(16);
  box->view()->setTextElideMode(Qt::ElideRight);
  if (auto* list = qobject_cast<QListView*>(box->view())) list->setUniformItemSizes(true);
  return box;
}

}  // namespace carvelo
