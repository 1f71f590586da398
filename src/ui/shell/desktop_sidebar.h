#pragma once

#include "app/application_environment.h"
#include "app/destinations.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

class QScrollArea;

namespace carvelo {

// The dark navigation column of the desktop frame: brand, the destinations
// under their section headings, and the workspace provenance.
class DesktopSidebar : public QWidget {
  Q_OBJECT

 public:
  DesktopSidebar(const QList<Destination>& destinations, const ApplicationEnvironment& environment,
                 const QString& location, bool collapsed, bool inDrawer, QWidget* parent = nullptr);

  bool collapsed() const { return collapsed_; }
  // Marks the entry of the location as selected.
  void setLocation(const QString& location);
  // The entry of a destination path ("nav-<path>").
  QAbstractButton* entry(const QString& path) const;
  QScrollArea* list() const { return list_; }

 signals:
  // Pressed entry; the frame closes the drawer first when there is one.
  void destinationChosen(const QString& path, bool fromDrawer);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* brandBlock() const;
  QWidget* footer(const ApplicationEnvironment& environment) const;
  QString storageKey() const;

  bool collapsed_;
  bool inDrawer_;
  QString location_;
  QList<QPair<QString, QAbstractButton*>> entries_;
  QScrollArea* list_;
  bool restored_ = false;
};

}  // namespace carvelo
