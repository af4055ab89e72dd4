option(HB_THREAD_SAFETY_ANALYSIS "Check the lock annotations of thread_annotations.h (clang)" OFF)

function(hb_enable_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wcast-qual
    -Wno-unused-parameter
    # clang (the fuzz preset) spells gcc's -Wshadow=local differently.
    $<IF:$<CXX_COMPILER_ID:Clang>,-Wshadow-uncaptured-local,-Wshadow=local>
    # gcc 12 at -O2 reports impossible overlaps inside std::string's own
    # copies (a known false positive of -Wrestrict in libstdc++ headers).
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
  if(HB_THREAD_SAFETY_ANALYSIS)
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
  if(HB_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
