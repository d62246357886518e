include(${CMAKE_CURRENT_LIST_DIR}/OrvelaPrecompile.cmake)

# orvela_library(NAME DIRS dir... [QT] [DEPS lib...] [EXCLUDE file...])
# One library per subsystem, built from every *.cpp of its folders (not
# recursive), so that new files need no edit of the build. A library without
# sources yet is an INTERFACE library carrying its include path and links.
function(orvela_library NAME)
  cmake_parse_arguments(ARG "QT" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  set(srcs)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(srcs)
    add_library(${NAME} STATIC ${srcs})
    target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${NAME} PUBLIC ${ARG_DEPS})
    if(ARG_QT)
      set_target_properties(${NAME} PROPERTIES AUTOMOC ON)
      target_link_libraries(${NAME} PUBLIC Qt6::Widgets Qt6::PrintSupport)
      orvela_precompile(${NAME} QT)
    else()
      orvela_precompile(${NAME} ENGINE)
    endif()
  else()
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${NAME} INTERFACE ${ARG_DEPS})
    if(ARG_QT)
      target_link_libraries(${NAME} INTERFACE Qt6::Widgets Qt6::PrintSupport)
    endif()
  endif()
endfunction()

# orvela_test(NAME DIR dir DEPS lib... [QT])
# One test executable per library, from every *.cpp of tests/<dir>, run by
# ctest as one test.
function(orvela_test NAME)
  cmake_parse_arguments(ARG "QT" "DIR" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  # Every suite runs without the machine's own drives (tests/NoMachineDrives.h).
  add_executable(${NAME} ${srcs} ${CMAKE_CURRENT_SOURCE_DIR}/NoMachineDrives.cpp)
  target_link_libraries(${NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_QT)
    set_target_properties(${NAME} PROPERTIES AUTOMOC ON)
    orvela_precompile(${NAME} QT_TEST)
  else()
    orvela_precompile(${NAME} TEST)
  endif()
  set(env
    "ORVELA_TESTDATA=${ORVELA_TESTDATA_DIR}"
    "ORVELA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "ORVELA_RUNTIME_DIR=${ORVELA_RUNTIME_DIR}"
    "QT_QPA_PLATFORM=offscreen"
    # The program's own folders of a start-up without a registry live here,
    # never in the home of whoever runs the tests.
    "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-user-data"
    # Each suite has its own list of program windows, so suites running side
    # by side never see each other's windows.
    "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/test-runtime/${NAME}"
    "LC_ALL=C.UTF-8")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-runtime/${NAME})
  file(CHMOD ${CMAKE_BINARY_DIR}/test-runtime/${NAME} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  # One test per executable: starting a sanitized program with Qt costs far
  # more than most of its tests, so every suite runs in one process (ctest -j
  # runs the suites side by side). A failing suite prints the GoogleTest names
  # of its failures; run one test with --gtest_filter.
  add_test(NAME ${NAME} COMMAND $<TARGET_FILE:${NAME}> --gtest_color=no)
  set_tests_properties(${NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 1800)
endfunction()
