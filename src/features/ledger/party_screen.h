/*
 * Declares the widget that puts one PartyScreenController on screen. It holds three alternative
 * bodies, the list, the account and the not-found page, and keeps pointers to the labels, buttons
 * and tables inside them so that they can be updated in place. The party data itself stays in the
 * controller.
 */
#pragma once

#include "app/routed_page.h"
#include "core/records/enums.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace carvelo {

class AppScope;
class BusinessWorkspace;
class PagedTable;
class PartyScreenController;
class VelSearchField;

// The page at "/customers" and "/suppliers": the list of the kind's parties,
// or the account of the one the query's "partyId" names.
class PartyScreen : public QWidget, public RoutedPage {
  Q_OBJECT

 public:
  // An empty partyId asks for the list. The controller holds its kind as a constant but accepts a
  // new party id later, so only a change of kind needs another controller.
  PartyScreen(AppScope& scope, PartyKind kind, std::optional<QString> partyId, QWidget* parent = nullptr);

  BusinessWorkspace* workspace() const { return workspace_; }
  void updateRoute(const RouteMatch& match) override;

 private:
  QWidget* buildList();
  QWidget* buildAccount();
  QWidget* buildNotFound();
  QWidget* listActions(int row, int column);
  bool refillListActions(QWidget* control, int row);
  QWidget* statementAction(int row, int column);
  void refresh();

  // Held by reference: the scope must outlive the screen.
  AppScope& scope_;
  PartyScreenController* controller_;
  BusinessWorkspace* workspace_ = nullptr;

  // Null until the list is built, like the other widget pointers below.
  QWidget* list_ = nullptr;
  VelSearchField* search_ = nullptr;
  PagedTable* listTable_ = nullptr;
  QLabel* noMatches_ = nullptr;
  QLabel* records_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;

  QWidget* account_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* phone_ = nullptr;
  QLabel* address_ = nullptr;
  QLabel* balance_ = nullptr;
  QPushButton* pay_ = nullptr;
  PagedTable* statement_ = nullptr;
  QLabel* noStatement_ = nullptr;
  PagedTable* payments_ = nullptr;
  QLabel* noPayments_ = nullptr;
  PagedTable* returns_ = nullptr;
  QLabel* noReturns_ = nullptr;

  QWidget* notFound_ = nullptr;
};

}  // namespace carvelo
