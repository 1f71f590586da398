/*
 * Maps a matched route to the parameters of the records screen, picking the view and reading only
 * the queries that route understands.
 */
#include "features/records/records_parameters.h"

#include "app/app_routes.h"

namespace carvelo {

std::optional<RecordsParameters> recordsParametersOf(const RouteMatch& match) {
  const std::optional<RoutePage> page = routePageOf(match);
  if (!page) return std::nullopt;
  RecordsParameters parameters;
  switch (*page) {
    case RoutePage::stock:
      parameters.view = RecordView::stock;
      // Here the batch is meant for the adjustment form; it does not narrow the stock list.
      parameters.batchId = match.query(QStringLiteral("batchId"));
      return parameters;
    case RoutePage::alerts:
      parameters.view = RecordView::alerts;
      return parameters;
    case RoutePage::transactions:
      parameters.view = RecordView::transactions;
      parameters.medicineId = match.query(QStringLiteral("medicineId"));
      parameters.reference = match.query(QStringLiteral("reference"));
      parameters.batchId = match.query(QStringLiteral("batchId"));
      parameters.lineId = match.query(QStringLiteral("lineId"));
      return parameters;
    case RoutePage::reports:
      // The one route whose view comes from the match itself, not from a fixed choice.
      parameters.view = reportsView(match);
      parameters.reportMode = true;
      parameters.reference = match.query(QStringLiteral("reference"));
      return parameters;
    // A page of another screen gives nothing, and updateRoute() then leaves the controller as it
    // is.
    default:
      return std::nullopt;
  }
}

}  // namespace carvelo
