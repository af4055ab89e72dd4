function(hb_enable_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wcast-qual
    -Wno-unused-parameter)
  if(HB_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
