# The URL authority parser and the link rule (ICU for the international names).
pkg_check_modules(QV_FUZZ_ICU REQUIRED IMPORTED_TARGET icu-uc)
add_library(quorvane_links_fuzz STATIC
  ${CMAKE_SOURCE_DIR}/host/core/url_authority.cpp
  ${CMAKE_SOURCE_DIR}/host/core/link_rules.cpp
  ${CMAKE_SOURCE_DIR}/host/core/js_text.cpp)
target_include_directories(quorvane_links_fuzz PUBLIC ${CMAKE_SOURCE_DIR}/host)
target_compile_options(quorvane_links_fuzz PUBLIC ${QV_FUZZ_FLAGS})
target_link_options(quorvane_links_fuzz PUBLIC -fsanitize=address,undefined)
target_link_libraries(quorvane_links_fuzz PUBLIC PkgConfig::QV_FUZZ_ICU)

add_executable(fuzz_links fuzz_links.cpp)
target_link_libraries(fuzz_links PRIVATE quorvane_links_fuzz)
target_link_options(fuzz_links PRIVATE -fsanitize=fuzzer)
