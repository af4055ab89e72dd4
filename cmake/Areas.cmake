# The library is built from named areas. The CMakeLists.txt in each area's
# directory calls hb_area once:
#
#   hb_area(NAME
#     USES areas whose headers it includes
#     PACKAGES the imported targets (cmake/Dependencies.cmake) it calls
#     SOURCES its .cc files
#     HEADERS the headers a host may include; these are installed
#     INTERNAL_HEADERS the rest, never installed)
#
# Paths are relative to that directory. An area with sources becomes the
# object library hb_NAME; hb_library_objects() hands every area's objects to
# the shared library and to hb_static. cmake/CheckSourceLists.cmake checks
# the statements against the tree when the configure ends.

function(hb_area name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" ""
    "USES;PACKAGES;SOURCES;HEADERS;INTERNAL_HEADERS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hb_area(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(files)
  foreach(file ${arg_SOURCES} ${arg_HEADERS} ${arg_INTERNAL_HEADERS})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
      message(FATAL_ERROR "hb_area(${name}) lists ${dir}/${file}, which does not exist")
    endif()
    list(APPEND files ${dir}/${file})
  endforeach()
  foreach(header ${arg_HEADERS})
    if(header MATCHES "(_impl|_internal)\\.h$|(^|/)time_source\\.h$")
      message(FATAL_ERROR "hb_area(${name}): ${dir}/${header} is internal: "
        "list it under INTERNAL_HEADERS")
    endif()
    set_property(GLOBAL APPEND PROPERTY HB_PUBLIC_HEADERS ${dir}/${header})
  endforeach()
  foreach(header ${arg_INTERNAL_HEADERS})
    set_property(GLOBAL APPEND PROPERTY HB_INTERNAL_HEADERS ${dir}/${header})
  endforeach()

  set_property(GLOBAL APPEND PROPERTY HB_AREAS ${name})
  set_property(GLOBAL PROPERTY HB_AREA_${name}_FILES ${files})
  set_property(GLOBAL PROPERTY HB_AREA_${name}_USES ${arg_USES})
  set_property(GLOBAL PROPERTY HB_AREA_${name}_PACKAGES ${arg_PACKAGES})
  set_property(GLOBAL APPEND PROPERTY HB_PACKAGES ${arg_PACKAGES})
  if(NOT arg_SOURCES)
    return()  # headers only
  endif()

  add_library(hb_${name} OBJECT ${arg_SOURCES} ${arg_HEADERS} ${arg_INTERNAL_HEADERS})
  target_include_directories(hb_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(hb_${name} PRIVATE HB_BUILDING_LIBRARY)
  set_target_properties(hb_${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(hb_${name} PUBLIC ${arg_PACKAGES})
  hb_enable_warnings(hb_${name})
endfunction()

# Sets `out` to the objects of every area, for add_library.
function(hb_library_objects out)
  get_property(areas GLOBAL PROPERTY HB_AREAS)
  set(objects)
  foreach(area ${areas})
    if(TARGET hb_${area})
      list(APPEND objects $<TARGET_OBJECTS:hb_${area}>)
    endif()
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()

# Sets `out` to the packages of every area, each once.
function(hb_library_packages out)
  get_property(packages GLOBAL PROPERTY HB_PACKAGES)
  list(REMOVE_DUPLICATES packages)
  set(${out} ${packages} PARENT_SCOPE)
endfunction()
