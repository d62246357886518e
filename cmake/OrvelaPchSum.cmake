# Writes PCH.sum, the checksum under which ccache files the objects compiled
# against the precompiled header PCH (see OrvelaPrecompile.cmake): the
# header's text as the preprocessor expands it with the target's definitions,
# include folders and flags (COMMAND, a list; no line markers, so no paths),
# and the compiler's version; the places of the checkout and of the build
# are left out, so that a clone elsewhere has the same checksum.
#   cmake "-DCOMMAND=compiler;arg;..." -DHEADER=... -DPCH=... -DSOURCE_DIR=... -DBINARY_DIR=... -P OrvelaPchSum.cmake
set(args)
foreach(arg IN LISTS COMMAND)
  if(arg MATCHES "^SHELL:(.*)")
    separate_arguments(split UNIX_COMMAND "${CMAKE_MATCH_1}")
    list(APPEND args ${split})
  elseif(NOT arg STREQUAL "")
    list(APPEND args "${arg}")
  endif()
endforeach()
# The compiler's own folder given again would come before the C++ library's
# and break its #include_next.
set(kept)
set(prev "")
foreach(arg IN LISTS args)
  if(prev STREQUAL "-isystem" AND NOT arg STREQUAL "/usr/include")
    list(APPEND kept -isystem "${arg}")
  elseif(NOT arg STREQUAL "-isystem" AND NOT prev STREQUAL "-isystem")
    list(APPEND kept "${arg}")
  endif()
  set(prev "${arg}")
endforeach()
set(args ${kept})
list(GET args 0 compiler)
execute_process(COMMAND ${compiler} --version OUTPUT_VARIABLE version COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${args} -x c++-header -E -P -Wno-pragma-system-header-outside-header ${HEADER}
                OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
set(text "${version}\n${args}\n${text}")
string(REPLACE "${BINARY_DIR}" "<build>" text "${text}")
string(REPLACE "${SOURCE_DIR}" "<source>" text "${text}")
string(SHA256 sum "${text}")
file(WRITE ${PCH}.sum "${sum}\n")
