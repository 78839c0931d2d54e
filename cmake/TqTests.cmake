# The test suites: compiled once, linked once per group of suites and program.
#
# A suite is one QtTest class with its sources. Its sources are compiled once for both
# programs (the layers' headers are the same for both; which program a suite runs as is asked
# at run time through TQ_TEST_VARIANT) into an object library of its group. A group, by
# default the suites of one test folder, is linked per program into one executable,
# build/tests/tq_tests_<group>_<program>, whose main runs the suite it is called as: each
# suite's name, tst_<name>_<program>, is a link to its group's executable beside it, a ctest
# entry and a build target, as when every suite was an executable of its own. So a folder
# costs one link per program instead of one per suite and program, and a source one compile.
#
# tests/support/suiteentry.h is included first into the first source of every grouped suite:
# it turns the suite's QTEST_MAIN or QTEST_GUILESS_MAIN into the suite's entry function,
# tqSuite_<name>, which the group's generated table (tq_finish_test_groups) names.

set(TQ_SUITE_LABELS "" CACHE STRING
  "Only the suites that carry one of these labels are built and registered (empty: every suite)")

set(TQ_SUITE_ENTRY_HEADER ${CMAKE_SOURCE_DIR}/tests/support/suiteentry.h)
set(TQ_SUITE_MAIN_SOURCE ${CMAKE_SOURCE_DIR}/tests/support/suitemain.cpp)

# tq_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#             [VARIANTS <tarrow|quillet...>] [TIMEOUT <seconds>] [SHARDS <n>]
#             [INCLUDES <dirs...>] [DEPENDS <targets...>]
#             [GROUP <group>] [RESOURCES <qrc files...>] [PROGRAM_RESOURCES] [ALONE]
#             [EVERY_FONT])
# Registers the suite <name> for each program of VARIANTS (default both): the ctest entry and
# build target <name>_<program>, labelled LABELS (default unit) and the program, run offscreen,
# loopback-only, with its discovery address on loopback, drawing with the tests' font
# (cmake/TqTestFonts.cmake). The first of SOURCES holds the
# suite's class and its QTEST_MAIN. A build configured with TQ_SUITE_LABELS (the TSan stage
# of .ci/run: threads) has only the suites that carry one of them. Suites with a longer
# TIMEOUT are the long ones: ctest starts them first (COST), also in a fresh build tree. A
# suite that takes half a minute or more under a sanitizer gets TIMEOUT 300 (600 for the
# longest), or it starts among the last and holds the stage up at its end.
#   GROUP      the executable the suite is linked into (default: its folder's name). Suites
#              of one group share a process image, so they must agree on RESOURCES and
#              PROGRAM_RESOURCES (the program's own .qrc): resources register themselves
#              when the process starts.
#   DEPENDS    what the suite's runs need built first; may name @variant@ (tarrow) and
#              @Program@ (Tarrow). A suite finds what it starts through testenv (BuiltPath,
#              ProgramFile): no path is compiled into a suite, so its compile is the same in
#              every checkout and hits the compiler cache of another.
#   SHARDS     n ctest entries <name>_<program>_<k>of<n>, each running the k-th share of the
#              suite's long case table (TQ_SHARD=k/n, read by testenv::InThisShard), so
#              ctest spreads one long, CPU-bound suite over several cores.
#   ALONE      an executable of its own with Qt's own main, for a suite whose process is
#              special (one that replaces C library calls for every library it loads).
#   EVERY_FONT a look suite: runs once more under each other test font, as
#              <name>_<program>_<font> (cmake/TqTestFonts.cmake); with SHARDS, each share
#              does, as <name>_<program>_<k>of<n>_<font>.
function(tq_add_test name)
  cmake_parse_arguments(T "ALONE;PROGRAM_RESOURCES;EVERY_FONT" "TIMEOUT;GROUP;SHARDS"
    "SOURCES;LIBS;LABELS;VARIANTS;INCLUDES;DEPENDS;RESOURCES" ${ARGN})
  if(NOT T_VARIANTS)
    set(T_VARIANTS ${TQ_VARIANTS})
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_GROUP)
    get_filename_component(T_GROUP ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  if(TQ_SUITE_LABELS)
    set(wanted FALSE)
    foreach(label IN LISTS T_LABELS)
      if(label IN_LIST TQ_SUITE_LABELS)
        set(wanted TRUE)
      endif()
    endforeach()
    if(NOT wanted)
      return()
    endif()
  endif()
  list(GET T_SOURCES 0 main_source)

  # The group's executables first: the suite's objects go into every program's one at once.
  if(NOT T_ALONE)
    foreach(variant IN LISTS T_VARIANTS)
      set(resources ${T_RESOURCES})
      if(T_PROGRAM_RESOURCES)
        list(APPEND resources ${CMAKE_SOURCE_DIR}/resources/${variant}/${variant}.qrc)
      endif()
      set(exe tq_tests_${T_GROUP}_${variant})
      if(NOT TARGET ${exe})
        tq_test_group_executable(${T_GROUP} ${variant} "${resources}")
      endif()
      get_target_property(group_resources ${exe} TQ_RESOURCES)
      if(NOT "${group_resources}" STREQUAL "${resources}")
        message(FATAL_ERROR "${name}: the suites of group ${T_GROUP} differ in their resources")
      endif()
    endforeach()
  endif()

  foreach(variant IN LISTS T_VARIANTS)
    string(SUBSTRING ${variant} 0 1 first)
    string(TOUPPER ${first} first)
    string(SUBSTRING ${variant} 1 -1 rest)
    set(Program ${first}${rest})
    string(REPLACE "@variant@" ${variant} depends "${T_DEPENDS}")
    string(REPLACE "@Program@" ${Program} depends "${depends}")
    set(resources ${T_RESOURCES})
    if(T_PROGRAM_RESOURCES)
      list(APPEND resources ${CMAKE_SOURCE_DIR}/resources/${variant}/${variant}.qrc)
    endif()
    set(suite ${name}_${variant})

    if(T_ALONE)
      add_executable(${suite} ${T_SOURCES} ${resources})
      target_link_libraries(${suite} PRIVATE tq_${variant} tqtestsupport Qt5::Test ${T_LIBS})
      target_include_directories(${suite} PRIVATE ${T_INCLUDES})
      target_compile_definitions(${suite} PRIVATE TQ_TEST_VARIANT="${variant}")
      set_target_properties(${suite} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      set(exe ${suite})
    else()
      set(exe tq_tests_${T_GROUP}_${variant})
      tq_suite_objects(${T_GROUP} "${T_VARIANTS}" "${T_SOURCES}" "${T_LIBS}" "${T_INCLUDES}")
      tq_append_source_property(${main_source} COMPILE_DEFINITIONS TQ_SUITE_ENTRY=tqSuite_${name})
      set_property(SOURCE ${main_source} PROPERTY COMPILE_OPTIONS -include ${TQ_SUITE_ENTRY_HEADER})
      target_link_libraries(${exe} PRIVATE ${T_LIBS})
      set_property(TARGET ${exe} APPEND PROPERTY TQ_SUITES ${name})
      # The suite's name as a build target, as when it was an executable of its own.
      add_custom_target(${suite} DEPENDS ${exe})
    endif()
    if(depends)
      add_dependencies(${exe} ${depends})
    endif()

    set(environment "QT_QPA_PLATFORM=offscreen;TQSDK_LOOPBACK_ONLY=1;TQSDK_DISCOVERY_ADDR=127.0.0.1;TQ_NO_CRASH_HANDLER=1;TQ_VARIANT=${variant};${TQ_TEST_FONT_ENV}")
    if(T_SHARDS)
      foreach(k RANGE 1 ${T_SHARDS})
        set(entry ${suite}_${k}of${T_SHARDS})
        add_test(NAME ${entry} COMMAND ${CMAKE_BINARY_DIR}/tests/${suite})
        set_tests_properties(${entry} PROPERTIES LABELS "${T_LABELS};${variant}" TIMEOUT ${T_TIMEOUT}
          COST ${T_TIMEOUT} ENVIRONMENT "${environment};TQ_SHARD=${k}/${T_SHARDS}")
        # The entry's name as a build target too, as for every other suite (the TSan stage
        # builds the targets its entries name).
        add_custom_target(${entry})
        add_dependencies(${entry} ${suite})
        if(T_EVERY_FONT)
          tq_add_font_entries(${entry} ${CMAKE_BINARY_DIR}/tests/${suite})
        endif()
      endforeach()
    else()
      add_test(NAME ${suite} COMMAND ${CMAKE_BINARY_DIR}/tests/${suite})
      set_tests_properties(${suite} PROPERTIES LABELS "${T_LABELS};${variant}" TIMEOUT ${T_TIMEOUT}
        COST ${T_TIMEOUT} ENVIRONMENT "${environment}")
      if(T_EVERY_FONT)
        tq_add_font_entries(${suite} ${CMAKE_BINARY_DIR}/tests/${suite})
      endif()
    endif()
  endforeach()
endfunction()

# Appends values to a property of a source file once each (a helper source shared by several
# suites of a folder gets their definitions and include folders once).
function(tq_append_source_property source property)
  get_property(values SOURCE ${source} PROPERTY ${property})
  list(APPEND values ${ARGN})
  list(REMOVE_DUPLICATES values)
  set_property(SOURCE ${source} PROPERTY ${property} ${values})
endfunction()

# The executable of a group for one program, tq_tests_<group>_<variant>: the group's suites,
# the program's library and the resources every suite of the group has.
function(tq_test_group_executable group variant resources)
  set(exe tq_tests_${group}_${variant})
  set(table ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cpp)
  add_executable(${exe} ${TQ_SUITE_MAIN_SOURCE} ${table} ${resources})
  target_link_libraries(${exe} PRIVATE tq_${variant} tqtestsupport Qt5::Test)
  set_target_properties(${exe} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    AUTOMOC OFF AUTOUIC OFF
    TQ_RESOURCES "${resources}" TQ_VARIANT ${variant} TQ_TABLE ${table})
  if(NOT resources)
    set_target_properties(${exe} PROPERTIES AUTORCC OFF)
  endif()
  set_property(GLOBAL APPEND PROPERTY TQ_TEST_GROUPS ${exe})
endfunction()

# The object library of a group's suites that build for exactly the programs `variants`,
# tq_suites_<group>_<variants>, linked into those programs' executables of the group. It sees
# the layers through the first program's library (both see the same headers); having no link
# step of its own, it takes none of that library's objects.
function(tq_suite_objects group variants sources libs includes)
  string(REPLACE ";" "_" set_name "${variants}")
  set(objects tq_suites_${group}_${set_name})
  if(NOT TARGET ${objects})
    add_library(${objects} OBJECT)
    list(GET variants 0 seen)
    target_link_libraries(${objects} PRIVATE tq_${seen} tqtestsupport Qt5::Test)
    set_target_properties(${objects} PROPERTIES AUTOUIC OFF AUTORCC OFF)
    foreach(variant IN LISTS variants)
      target_link_libraries(tq_tests_${group}_${variant} PRIVATE ${objects})
    endforeach()
  endif()
  target_sources(${objects} PRIVATE ${sources})
  target_link_libraries(${objects} PRIVATE ${libs})
  if(includes)
    foreach(source IN LISTS sources)
      tq_append_source_property(${source} INCLUDE_DIRECTORIES ${includes})
    endforeach()
  endif()
endfunction()

# Writes each group's table of suites (written only when it changes, so that configuring
# again relinks nothing) and makes the suites' names links to their executables. Called once,
# after every test folder.
function(tq_finish_test_groups)
  get_property(groups GLOBAL PROPERTY TQ_TEST_GROUPS)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  foreach(exe IN LISTS groups)
    get_target_property(suites ${exe} TQ_SUITES)
    get_target_property(variant ${exe} TQ_VARIANT)
    get_target_property(table ${exe} TQ_TABLE)
    set(declarations "")
    set(rows "")
    foreach(name IN LISTS suites)
      string(APPEND declarations "int tqSuite_${name}(int argc, char* argv[]);\n")
      string(APPEND rows "    {\"${name}_${variant}\", &tqSuite_${name}},\n")
      file(CREATE_LINK ${exe} ${CMAKE_BINARY_DIR}/tests/${name}_${variant} SYMBOLIC)
    endforeach()
    set(text "// Generated by cmake/TqTests.cmake: the suites of ${exe}.\n#include \"suitetable.h\"\n\n")
    string(APPEND text "${declarations}\nconst char* TqTestVariant() { return \"${variant}\"; }\n\n")
    string(APPEND text "const TqSuite kTqSuites[] = {\n${rows}    {nullptr, nullptr},\n};\n")
    file(WRITE ${table}.new "${text}")
    configure_file(${table}.new ${table} COPYONLY)
  endforeach()
endfunction()
