# Which folders each folder of src/ may include, lowest layer first. A file
# belongs to the first area whose folder holds it; "features/*" stands for
# each feature folder on its own, which may include itself and the shared
# feature folders but never another feature.
set(CARVELO_SHARED_FEATURE_FOLDERS features/shared)

set(CARVELO_INCLUDE_AREAS
  core channel ledger_wire documents data/local data/hosted data/sync data app embedding ui/design_system features/shared features/* ui/shell ui/app
  service host/portable host/linux host .)
set(CARVELO_MAY_INCLUDE_core core)
set(CARVELO_MAY_INCLUDE_channel channel)
set(CARVELO_MAY_INCLUDE_ledger_wire core ledger_wire)
set(CARVELO_MAY_INCLUDE_documents core documents)
set(CARVELO_MAY_INCLUDE_data core data)
set(CARVELO_MAY_INCLUDE_data/local core ledger_wire data data/local)
set(CARVELO_MAY_INCLUDE_data/sync core ledger_wire data data/local data/hosted data/sync)
set(CARVELO_MAY_INCLUDE_data/hosted core data data/hosted)
set(CARVELO_MAY_INCLUDE_app core channel data data/local data/sync data/hosted app embedding)
set(CARVELO_MAY_INCLUDE_embedding embedding)
set(CARVELO_MAY_INCLUDE_ui/design_system core app ui/design_system)
set(CARVELO_MAY_INCLUDE_features/shared core documents data app ui/design_system features/shared)
set(CARVELO_MAY_INCLUDE_features/* core documents data app ui/design_system ${CARVELO_SHARED_FEATURE_FOLDERS})
set(CARVELO_MAY_INCLUDE_ui/shell core documents data app ui/design_system features/shared features/* ui/shell)
set(CARVELO_MAY_INCLUDE_ui/app core channel documents data app embedding ui/design_system features/shared features/* ui/shell ui/app)
set(CARVELO_MAY_INCLUDE_service core ledger_wire service)
set(CARVELO_MAY_INCLUDE_host/portable channel host/portable embedding)
set(CARVELO_MAY_INCLUDE_host/linux channel host/portable host/linux)
set(CARVELO_MAY_INCLUDE_host channel host/portable host/linux host embedding)
set(CARVELO_MAY_INCLUDE_. ui/app embedding)
