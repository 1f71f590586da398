#pragma once

#include "core/records/dashboard_snapshot.h"

#include <QSet>
#include <QString>

namespace carvelo {

// The invoice text and idempotency key of one sale or purchase draft.
struct DraftIds {
  QString reference;
  QString key;
};

// A reference a database workspace makes a draft under: it stands for the
// record until the service issues a number, and means nothing to the user.
bool isProvisionalReference(const QString& reference);

// The reservation book of one repository handle: a number once handed out
// is never handed out again while the handle lives, so two open drafts, or a
// draft and a discarded one, never share a reference.
class BusinessDraftIds {
 public:
  explicit BusinessDraftIds(bool provisional) : provisional_(provisional) {}

  bool provisional() const { return provisional_; }
  // `kind` is "sale" or "purchase".
  DraftIds reserve(const DashboardSnapshot& snapshot, const QString& kind);

 private:
  bool provisional_;
  QSet<QString> reserved_;
};

}  // namespace carvelo
