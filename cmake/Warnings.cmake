function(hb_enable_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wcast-qual
    -Wno-unused-parameter
    # clang (the fuzz preset) spells gcc's -Wshadow=local differently.
    $<IF:$<CXX_COMPILER_ID:Clang>,-Wshadow-uncaptured-local,-Wshadow=local>)
  if(HB_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
