# orvela_precompile(TARGET KIND)
# Precompiled headers for the test command's tree (ORVELA_PCH): the standard
# library for every target, GoogleTest for the tests, Qt Widgets (and Qt Test)
# for the Qt targets. KIND is ENGINE, TEST, QT or QT_TEST. The targets of a
# kind share one header, made by a library of its own (orvela_pch_KIND) that
# compiles nothing else. Engines never see Qt headers through it.
#
# ccache: an object compiled against a header is cached under a checksum of
# that header. The header itself holds the absolute paths of the checkout, so
# that a fresh clone elsewhere would miss every object; ccache reads the
# checksum from the file beside it (.sum, pch_external_checksum) instead,
# which names what the header is made of without the checkout's place:
# every file it includes with that file's contents, the definitions and the
# flags. tools/test.sh sets the ccache options that this needs.
set(ORVELA_PCH_STD
  <algorithm> <array> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <limits> <map> <memory> <optional>
  <sstream> <string> <string_view> <utility> <vector>)
set(ORVELA_PCH_GTEST <gtest/gtest.h>)
set(ORVELA_PCH_QT
  <QApplication> <QCheckBox> <QComboBox> <QCoreApplication> <QDialog> <QGridLayout>
  <QGroupBox> <QHBoxLayout> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QListWidget>
  <QMouseEvent> <QObject> <QPainter> <QPushButton> <QRadioButton> <QString> <QTimer>
  <QVBoxLayout> <QWidget>)
set(ORVELA_PCH_QT_TEST <QTest>)

if(ORVELA_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # The header is named with the driver's -include alone (the driver takes
  # the .pch beside it), which ccache recognises and maps to the checkout
  # like any other path; CMake's own form passes it through -Xclang, where
  # ccache keeps the absolute path.
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
endif()

function(orvela_precompile TARGET KIND)
  if(NOT ORVELA_PCH)
    return()
  endif()
  set(owner orvela_pch_${KIND})
  if(NOT TARGET ${owner})
    set(headers ${ORVELA_PCH_STD})
    set(libs)
    if(KIND STREQUAL "TEST" OR KIND STREQUAL "QT_TEST")
      list(APPEND headers ${ORVELA_PCH_GTEST})
      list(APPEND libs GTest::gtest)
    endif()
    if(KIND STREQUAL "QT" OR KIND STREQUAL "QT_TEST")
      list(APPEND headers ${ORVELA_PCH_QT})
      list(APPEND libs Qt6::Widgets Qt6::PrintSupport)
    endif()
    if(KIND STREQUAL "QT_TEST")
      list(APPEND headers ${ORVELA_PCH_QT_TEST})
      list(APPEND libs Qt6::Test)
    endif()
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${owner}.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// Defines nothing: its target makes the precompiled header.\n")
    endif()
    add_library(${owner} STATIC EXCLUDE_FROM_ALL ${stub})
    target_include_directories(${owner} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${owner} PRIVATE ${libs})
    target_compile_options(${owner} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    target_precompile_headers(${owner} PRIVATE ${headers})
    set(pch ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${owner}.dir/cmake_pch.hxx.pch)
    # The definitions, include folders and flags of the compile.
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
    set(defs $<TARGET_PROPERTY:${owner},COMPILE_DEFINITIONS>)
    set(dirs $<TARGET_PROPERTY:${owner},INCLUDE_DIRECTORIES>)
    add_custom_command(OUTPUT ${pch}.sum
      COMMAND ${CMAKE_COMMAND} -DPCH=${pch} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBINARY_DIR=${PROJECT_BINARY_DIR} -DHEADER=${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${owner}.dir/cmake_pch.hxx
              "-DCOMMAND=${CMAKE_CXX_COMPILER};${flags};$<TARGET_PROPERTY:${owner},COMPILE_OPTIONS>;-std=c++${CMAKE_CXX_STANDARD};$<$<BOOL:${defs}>:-D$<JOIN:${defs},;-D>>;$<$<BOOL:${dirs}>:-isystem;$<JOIN:${dirs},;-isystem;>>"
              -P ${PROJECT_SOURCE_DIR}/cmake/OrvelaPchSum.cmake
      DEPENDS ${pch} ${PROJECT_SOURCE_DIR}/cmake/OrvelaPchSum.cmake
      VERBATIM)
    add_custom_target(${owner}_sum DEPENDS ${pch}.sum)
    add_dependencies(${owner}_sum ${owner})
  endif()
  target_compile_options(${TARGET} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  target_precompile_headers(${TARGET} REUSE_FROM ${owner})
  add_dependencies(${TARGET} ${owner}_sum)
endfunction()
