#pragma once

#include "data/ledger_v2_translator.h"

#include <memory>

namespace carvelo {

// Turns a journalled operation into its one "ledger.commit.v2" intent: local
// ids become global ids, the records the command creates are named under
// their slots, and the captured effects must prove exactly those records.
// Pure: it reads nothing but its input, so the same payload always gives the
// same intent, on any thread.
class LedgerV2TranslatorImpl final : public LedgerV2Translator {
 public:
  Json translate(const Json& journalPayload) const override;
};

// The one translator every caller shares.
std::shared_ptr<const LedgerV2Translator> ledgerV2Translator();

}  // namespace carvelo
