# Installs the built library into a scratch prefix, checks that only the
# headers a host includes went in, then configures, builds and runs a tiny
# consumer against the installed CMake package (which also compiles every
# installed header on its own) and the pkg-config file.
set(prefix ${HB_BINARY_DIR}/install-test/prefix)
set(build ${HB_BINARY_DIR}/install-test/consumer)
file(REMOVE_RECURSE ${HB_BINARY_DIR}/install-test)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${HB_BINARY_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
file(GLOB_RECURSE internal RELATIVE ${prefix}/include
  ${prefix}/include/*_impl.h ${prefix}/include/*_internal.h ${prefix}/include/*/time_source.h)
if(internal)
  list(JOIN internal "\n  " text)
  message(FATAL_ERROR "internal headers were installed:\n  ${text}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${HB_CONSUMER_DIR} -B ${build} -G Ninja
  -DCMAKE_PREFIX_PATH=${prefix} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "consumer configure failed: ${rc}")
endif()
if(NOT HB_JOBS)
  set(HB_JOBS 4)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --parallel ${HB_JOBS} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "consumer build failed: ${rc}")
endif()
execute_process(COMMAND ${build}/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc)
  message(FATAL_ERROR "consumer run failed: ${rc}")
endif()
message(STATUS "consumer said: ${out}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig
  pkg-config --cflags --libs huddle_base_x64
  RESULT_VARIABLE rc OUTPUT_VARIABLE pc ERROR_VARIABLE pc_error)
if(rc)
  message(FATAL_ERROR "pkg-config failed: ${rc} ${pc_error}")
endif()
string(FIND "${pc}" "-lhuddle_base_x64" found)
if(found EQUAL -1)
  message(FATAL_ERROR "pkg-config does not name the library: ${pc}")
endif()
message(STATUS "pkg-config said: ${pc}")
# The same consumer built from the pkg-config flags alone.
separate_arguments(pc_flags UNIX_COMMAND "${pc}")
execute_process(COMMAND c++ ${HB_CONSUMER_DIR}/main.cc ${pc_flags} -Wl,-rpath,${prefix}/lib
  -o ${build}/consumer_pc RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "pkg-config consumer build failed: ${rc}")
endif()
execute_process(COMMAND ${build}/consumer_pc RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "pkg-config consumer run failed: ${rc}")
endif()
