# The prototypes' SQLite (FTS5) and zstd, beside what the model's cached launch needs.
pkg_check_modules(BENCH_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(BENCH_ZSTD REQUIRED IMPORTED_TARGET libzstd)
target_link_libraries(bench_index_designs PRIVATE merivane_ui merivane_app_testsupport PkgConfig::BENCH_SQLITE
  PkgConfig::BENCH_ZSTD)
