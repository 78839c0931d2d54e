# The fonts the suites draw with. A window's look depends on the font fontconfig answers for
# the families the programs ask for (Arial, which no Debian machine has): DejaVu Sans on one
# machine, Nimbus Sans or Liberation Sans on another that has those packages. So every suite
# runs with a fontconfig file of its own (FONTCONFIG_FILE) that answers them with the first
# of TQ_TEST_FONTS, and the look suites (tq_add_test EVERY_FONT, and the screenshot
# program's look scenes) run once more with each other one, as <entry>_<tag>: their verdict
# must not depend on the font. TQ_TEST_SANS names the family the suite must be drawing in.
# ./dev installs the fonts (fonts-dejavu-core, fonts-urw-base35).

# tag=family, the default first.
set(TQ_TEST_FONTS "dejavu=DejaVu Sans;nimbus=Nimbus Sans")

set(TQ_TEST_FONT_TAGS "")
foreach(font IN LISTS TQ_TEST_FONTS)
  string(REGEX REPLACE "=.*" "" tag "${font}")
  string(REGEX REPLACE "^[^=]*=" "" TQ_FONT_FAMILY "${font}")
  set(TQ_FONT_CACHE ${CMAKE_BINARY_DIR}/tests/fonts/cache)
  configure_file(${CMAKE_SOURCE_DIR}/tests/fonts/fonts.conf.in ${CMAKE_BINARY_DIR}/tests/fonts/${tag}.conf @ONLY)
  list(APPEND TQ_TEST_FONT_TAGS ${tag})
  set(TQ_TEST_FONT_ENV_${tag}
      "FONTCONFIG_FILE=${CMAKE_BINARY_DIR}/tests/fonts/${tag}.conf;TQ_TEST_SANS=${TQ_FONT_FAMILY}")
endforeach()
list(GET TQ_TEST_FONT_TAGS 0 tag)
# What every test's environment carries: the default font.
set(TQ_TEST_FONT_ENV "${TQ_TEST_FONT_ENV_${tag}}")
# The other fonts the look suites run with again. Not in a sanitizer build: the fonts are
# not what a sanitizer looks at, and its stage runs every suite once.
list(REMOVE_AT TQ_TEST_FONT_TAGS 0)
if(TQ_SANITIZE)
  set(TQ_TEST_OTHER_FONTS "")
else()
  set(TQ_TEST_OTHER_FONTS ${TQ_TEST_FONT_TAGS})
endif()

# tq_add_font_entries(<entry>): the test <entry> (already added) once more under each other
# test font, as <entry>_<tag>, with the same command and properties but the font's file.
function(tq_add_font_entries entry)
  get_test_property(${entry} ENVIRONMENT environment)
  get_test_property(${entry} LABELS labels)
  get_test_property(${entry} TIMEOUT timeout)
  get_test_property(${entry} COST cost)
  get_test_property(${entry} RESOURCE_LOCK lock)
  # The default font's settings give way to the other font's.
  list(FILTER environment EXCLUDE REGEX "^(FONTCONFIG_FILE|TQ_TEST_SANS)=")
  foreach(tag IN LISTS TQ_TEST_OTHER_FONTS)
    set(name ${entry}_${tag})
    add_test(NAME ${name} COMMAND ${ARGN})
    set_tests_properties(${name} PROPERTIES LABELS "${labels};fonts" ENVIRONMENT "${environment};${TQ_TEST_FONT_ENV_${tag}}")
    if(timeout)
      set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
    endif()
    if(cost)
      set_tests_properties(${name} PROPERTIES COST ${cost})
    endif()
    if(lock)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${lock}")
    endif()
  endforeach()
endfunction()
