# The source lists are the build: a file that no list names is silently left
# out. hb_check_source_lists(), called once every directory is configured,
# fails the configure when
# - a .cc or .h under common/, core/ or platform/ is in no area's lists,
# - a .cc under tests/, bench/, fuzz/ or examples/ (when this build has
#   that directory) is a source of no target and was not set aside on
#   purpose (the global property HB_UNBUILT_SOURCES, e.g. the tests the
#   ThreadSanitizer build skips),
# - an area includes the headers of an area or package it does not state,
# - a header a host includes (HEADERS) includes an internal one, which the
#   install leaves out.
# The tree is globbed here, and only here, so that a new file re-runs the
# check at the next build.

# Headers of the packages, as regular expressions on the include, with the
# imported targets that provide them (any of those split by "|").
set(HB_PACKAGE_HEADERS
  "^uv\\.h$" "PkgConfig::UV"
  "^sqlite3\\.h$" "PkgConfig::SQLITE3"
  "^zlib\\.h$" "PkgConfig::ZLIB"
  "^libdeflate\\.h$" "PkgConfig::DEFLATE"
  "^(unzip|zip|ioapi)\\.h$" "PkgConfig::MINIZIP"
  "^jansson\\.h$" "PkgConfig::JANSSON"
  "^expat\\.h$" "PkgConfig::EXPAT"
  "^http_parser\\.h$" "hb::http_parser"
  "^flatbuffers/" "hb::flatbuffers"
  "^openssl/ssl\\.h$" "OpenSSL::SSL"
  "^openssl/" "OpenSSL::Crypto|OpenSSL::SSL")

# Appends to `out` (absolute paths) the sources of every target defined in
# `dir` and below it.
function(_hb_target_sources dir out)
  set(found ${${out}})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      if(source MATCHES "^\\$<")
        continue()  # objects of other targets
      endif()
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
      list(APPEND found ${source})
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    _hb_target_sources(${subdir} found)
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_hb_check_library_files)
  get_property(areas GLOBAL PROPERTY HB_AREAS)
  set(listed)
  foreach(area ${areas})
    get_property(files GLOBAL PROPERTY HB_AREA_${area}_FILES)
    list(APPEND listed ${files})
  endforeach()
  file(GLOB_RECURSE present CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/common/*.cc ${PROJECT_SOURCE_DIR}/common/*.h
    ${PROJECT_SOURCE_DIR}/core/*.cc ${PROJECT_SOURCE_DIR}/core/*.h
    ${PROJECT_SOURCE_DIR}/platform/*.cc ${PROJECT_SOURCE_DIR}/platform/*.h)
  list(REMOVE_ITEM present ${listed})
  if(present)
    list(JOIN present "\n  " text)
    message(FATAL_ERROR "These files are in no area's lists; add each to the "
      "hb_area() in the CMakeLists.txt of its directory (for a new area, also "
      "add the directory to the list in the top-level CMakeLists.txt):\n  ${text}")
  endif()
endfunction()

function(_hb_check_other_files)
  set(patterns)
  if(HB_BUILD_TESTS)
    list(APPEND patterns ${PROJECT_SOURCE_DIR}/tests/*.cc)
  endif()
  if(HB_BUILD_BENCH)
    list(APPEND patterns ${PROJECT_SOURCE_DIR}/bench/*.cc)
  endif()
  if(HB_BUILD_FUZZ)
    list(APPEND patterns ${PROJECT_SOURCE_DIR}/fuzz/*.cc)
  endif()
  if(HB_BUILD_EXAMPLES)
    list(APPEND patterns ${PROJECT_SOURCE_DIR}/examples/*.cc)
  endif()
  if(NOT patterns)
    return()
  endif()
  file(GLOB_RECURSE present CONFIGURE_DEPENDS ${patterns})
  # The installed-package consumer is a project of its own.
  list(FILTER present EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/tests/install/")
  set(built)
  _hb_target_sources(${PROJECT_SOURCE_DIR} built)
  get_property(unbuilt GLOBAL PROPERTY HB_UNBUILT_SOURCES)
  list(REMOVE_ITEM present ${built} ${unbuilt})
  if(present)
    list(TRANSFORM present REPLACE "^${PROJECT_SOURCE_DIR}/" "")
    list(JOIN present "\n  " text)
    message(FATAL_ERROR "These files are built by no target; add each to the "
      "list in the CMakeLists.txt of its directory (tests/, bench/, fuzz/ or "
      "examples/):\n  ${text}")
  endif()
endfunction()

# Fails unless every include of `area`'s files that reaches another area or a
# package is stated in its USES and PACKAGES.
function(_hb_check_area_uses area)
  get_property(files GLOBAL PROPERTY HB_AREA_${area}_FILES)
  get_property(uses GLOBAL PROPERTY HB_AREA_${area}_USES)
  get_property(packages GLOBAL PROPERTY HB_AREA_${area}_PACKAGES)
  set(problems)
  foreach(file ${files})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${file} includes REGEX "^#include [\"<]")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include [\"<]([^\">]+)[\">].*" "\\1" header "${line}")
      if(_hb_public_${file} AND _hb_internal_${header})
        list(APPEND problems "${file} is installed but includes ${header}, which is not: list \
it under INTERNAL_HEADERS, or move what needs ${header} out of it")
      endif()
      set(owner "${_hb_owner_${header}}")
      if(owner AND NOT owner STREQUAL area AND NOT owner IN_LIST uses)
        list(APPEND problems "${file} includes ${header}: add ${owner} to USES")
      endif()
      if(owner)
        continue()
      endif()
      set(rules ${HB_PACKAGE_HEADERS})
      while(rules)
        list(POP_FRONT rules pattern providers)
        if(header MATCHES "${pattern}")
          string(REPLACE "|" " or " wanted "${providers}")
          string(REPLACE "|" ";" providers "${providers}")
          set(stated FALSE)
          foreach(provider ${providers})
            if(provider IN_LIST packages)
              set(stated TRUE)
            endif()
          endforeach()
          if(NOT stated)
            list(APPEND problems "${file} includes <${header}>: add ${wanted} to PACKAGES")
          endif()
          break()
        endif()
      endwhile()
    endforeach()
  endforeach()
  if(problems)
    list(REMOVE_DUPLICATES problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "hb_area(${area}) does not match the includes of its files:\n  ${text}")
  endif()
endfunction()

function(_hb_check_uses)
  get_property(public_headers GLOBAL PROPERTY HB_PUBLIC_HEADERS)
  foreach(header ${public_headers})
    set(_hb_public_${header} TRUE)
  endforeach()
  get_property(internal_headers GLOBAL PROPERTY HB_INTERNAL_HEADERS)
  foreach(header ${internal_headers})
    set(_hb_internal_${header} TRUE)
  endforeach()
  get_property(areas GLOBAL PROPERTY HB_AREAS)
  foreach(area ${areas})
    get_property(files GLOBAL PROPERTY HB_AREA_${area}_FILES)
    foreach(file ${files})
      set(_hb_owner_${file} ${area})
    endforeach()
  endforeach()
  foreach(area ${areas})
    get_property(uses GLOBAL PROPERTY HB_AREA_${area}_USES)
    foreach(used ${uses})
      if(NOT used IN_LIST areas)
        message(FATAL_ERROR "hb_area(${area}) uses ${used}, which is no area")
      endif()
    endforeach()
    _hb_check_area_uses(${area})
  endforeach()
endfunction()

function(hb_check_source_lists)
  _hb_check_library_files()
  _hb_check_other_files()
  _hb_check_uses()
endfunction()
