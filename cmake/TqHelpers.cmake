# Helpers shared by the program, test and benchmark folders.

set(TQ_VARIANTS tarrow quillet)
set(TQ_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
set(TQ_TEST_DATA_DIR ${CMAKE_SOURCE_DIR}/tests/data)

# Qt's own translation catalogues for the languages the brand tables name.
set(TQ_QT_TRANSLATIONS en zh_CN zh_TW de ru ko ja fr it)
# The catalogues copied for each of those languages: qt_<lang>.qm holds no texts of its own,
# it names the others, and Qt loads it only when every one it names lies beside it.
set(TQ_QT_CATALOGUES qt qtbase qtscript qtmultimedia qtxmlpatterns)
set(TQ_QT_TRANSLATIONS_DIR /usr/share/qt5/translations)

# tq_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#             [VARIANTS <tarrow|quillet...>] [TIMEOUT <seconds>])
# Builds one QtTest executable per variant (default: both programs' variants), named
# <name>_<variant>, and registers it with CTest under the same name. Every test runs
# offscreen, loopback-only, with its discovery address on loopback.
function(tq_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;VARIANTS" ${ARGN})
  if(NOT T_VARIANTS)
    set(T_VARIANTS ${TQ_VARIANTS})
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  foreach(variant IN LISTS T_VARIANTS)
    set(target ${name}_${variant})
    add_executable(${target} ${T_SOURCES})
    target_link_libraries(${target} PRIVATE tq_${variant} tqtestsupport Qt5::Test ${T_LIBS})
    target_compile_definitions(${target} PRIVATE TQ_TEST_VARIANT="${variant}")
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES
      LABELS "${T_LABELS};${variant}"
      TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TQSDK_LOOPBACK_ONLY=1;TQSDK_DISCOVERY_ADDR=127.0.0.1;TQ_NO_CRASH_HANDLER=1;TQ_VARIANT=${variant}")
  endforeach()
endfunction()
