# Which folders each folder of src/ may include, lowest layer first. A file
# belongs to the first area whose folder holds it; "features/*" stands for
# each feature folder on its own, which may include itself and the shared
# feature folders but never another feature. A name in a list that is no
# area itself, such as "core", stands for every area in that folder.
set(CARVELO_SHARED_FEATURE_FOLDERS features/shared)

set(CARVELO_INCLUDE_AREAS
  plain core/support core/async core/formatting core/records core/codec core/queries core/engine core/invoices
  channel branding ledger_wire documents data/local data/hosted data/sync data/auth data/export data app/session app embedding ui/design_system features/shared features/* ui/shell ui/app
  service host/portable host/linux host/win .)
set(CARVELO_MAY_INCLUDE_plain plain)
set(CARVELO_MAY_INCLUDE_core/support plain core/support)
set(CARVELO_MAY_INCLUDE_core/async core/support core/async)
set(CARVELO_MAY_INCLUDE_core/formatting core/support core/formatting)
set(CARVELO_MAY_INCLUDE_core/records core/support core/records)
set(CARVELO_MAY_INCLUDE_core/codec plain core/support core/records core/codec)
set(CARVELO_MAY_INCLUDE_core/queries core/support core/formatting core/records core/queries)
set(CARVELO_MAY_INCLUDE_core/engine core/support core/formatting core/records core/queries core/engine)
set(CARVELO_MAY_INCLUDE_core/invoices core/support core/formatting core/records core/queries core/invoices)
set(CARVELO_MAY_INCLUDE_channel plain channel)
set(CARVELO_MAY_INCLUDE_branding branding)
set(CARVELO_MAY_INCLUDE_ledger_wire core ledger_wire)
set(CARVELO_MAY_INCLUDE_documents core documents)
set(CARVELO_MAY_INCLUDE_data plain core data/auth data)
set(CARVELO_MAY_INCLUDE_data/local core ledger_wire data data/auth data/local)
set(CARVELO_MAY_INCLUDE_data/sync core ledger_wire data data/auth data/local data/hosted data/sync)
set(CARVELO_MAY_INCLUDE_data/hosted core ledger_wire data data/auth data/hosted)
set(CARVELO_MAY_INCLUDE_data/auth core data/auth)
set(CARVELO_MAY_INCLUDE_data/export core data/export)
# The signed-in session is the one part of app over the hosted service and
# sync; only the app root, which makes it, includes it.
set(CARVELO_MAY_INCLUDE_app/session core channel data data/auth data/local data/sync data/hosted app app/session embedding)
set(CARVELO_MAY_INCLUDE_app core channel data data/auth data/local app embedding)
set(CARVELO_MAY_INCLUDE_embedding embedding)
set(CARVELO_MAY_INCLUDE_ui/design_system core branding ui/design_system)
set(CARVELO_MAY_INCLUDE_features/shared core documents data data/auth data/export app ui/design_system features/shared)
set(CARVELO_MAY_INCLUDE_features/* core documents data data/auth data/export app ui/design_system ${CARVELO_SHARED_FEATURE_FOLDERS})
set(CARVELO_MAY_INCLUDE_ui/shell core documents data app ui/design_system features/shared features/* ui/shell)
set(CARVELO_MAY_INCLUDE_ui/app core channel documents data app app/session embedding ui/design_system features/shared features/* ui/shell ui/app)
set(CARVELO_MAY_INCLUDE_service plain core ledger_wire service)
set(CARVELO_MAY_INCLUDE_host/portable plain channel host/portable embedding)
set(CARVELO_MAY_INCLUDE_host/linux plain channel branding host/portable host/linux)
set(CARVELO_MAY_INCLUDE_host/win channel host/portable host/win embedding)
set(CARVELO_MAY_INCLUDE_. ui/app embedding)
