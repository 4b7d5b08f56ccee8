# The prototypes' SQLite (FTS5) and zstd, beside what the model's cached launch needs.
# Without SQLite's headers (scripts/setup installs them) the benchmark is left out of
# the build rather than failing the project's configuration.
pkg_check_modules(BENCH_SQLITE IMPORTED_TARGET sqlite3)
pkg_check_modules(BENCH_ZSTD REQUIRED IMPORTED_TARGET libzstd)
if(BENCH_SQLITE_FOUND)
  target_link_libraries(bench_index_designs PRIVATE merivane_ui merivane_app_testsupport PkgConfig::BENCH_SQLITE
    PkgConfig::BENCH_ZSTD)
else()
  message(STATUS "sqlite3 not found: bench_index_designs is not built")
  set_target_properties(bench_index_designs PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
