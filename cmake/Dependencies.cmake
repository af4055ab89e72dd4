# Every dependency is a Debian package (scripts/install-deps.sh).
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

add_library(hb_deps INTERFACE)
target_include_directories(hb_deps INTERFACE ${HTTP_PARSER_INCLUDE} ${FLATBUFFERS_INCLUDE})
target_link_libraries(hb_deps INTERFACE
  PkgConfig::UV PkgConfig::SQLITE3 PkgConfig::ZLIB PkgConfig::DEFLATE PkgConfig::MINIZIP
  PkgConfig::JANSSON PkgConfig::EXPAT OpenSSL::SSL OpenSSL::Crypto
  ${HTTP_PARSER_LIB} ${FLATBUFFERS_LIB} Threads::Threads ${CMAKE_DL_LIBS})
