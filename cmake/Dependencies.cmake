# Every dependency is a Debian package (scripts/install-deps.sh). Each area
# names the imported targets it links in its hb_area(PACKAGES ...).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
pkg_check_modules(UV REQUIRED IMPORTED_TARGET libuv)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
# CRC-32 of the zlib polynomial, faster than zlib computes it.
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(JANSSON REQUIRED IMPORTED_TARGET jansson)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
find_library(HTTP_PARSER_LIB http_parser REQUIRED)
find_path(HTTP_PARSER_INCLUDE http_parser.h REQUIRED)
find_path(FLATBUFFERS_INCLUDE flatbuffers/flatbuffers.h REQUIRED)
find_program(FLATC flatc)
# FlexBuffers reads numbers through the library's classic locale.
find_library(FLATBUFFERS_LIB flatbuffers REQUIRED)

add_library(hb::http_parser UNKNOWN IMPORTED)
set_target_properties(hb::http_parser PROPERTIES
  IMPORTED_LOCATION ${HTTP_PARSER_LIB}
  INTERFACE_INCLUDE_DIRECTORIES ${HTTP_PARSER_INCLUDE})
add_library(hb::flatbuffers UNKNOWN IMPORTED)
set_target_properties(hb::flatbuffers PROPERTIES
  IMPORTED_LOCATION ${FLATBUFFERS_LIB}
  INTERFACE_INCLUDE_DIRECTORIES ${FLATBUFFERS_INCLUDE})
