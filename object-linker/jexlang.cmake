# The script language and the statement tree of jex (included by
# CMakeLists.txt, which builds them into jexlib).
find_package(BISON 3.0 REQUIRED)
bison_target(jexgram ${CMAKE_CURRENT_SOURCE_DIR}/jexgram.y ${CMAKE_CURRENT_BINARY_DIR}/jexgram.cc
  DEFINES_FILE ${CMAKE_CURRENT_BINARY_DIR}/jexgram.hh)
set(JEX_LANG_SOURCES
  jexcref.cc
  jexexp.cc
  jexlang.cc
  jexlex.cc
  jexmap.cc
  jexmri.cc
  jexplace.cc
  jexsize.cc
  ${BISON_jexgram_OUTPUTS})

velmor_gtest(jex_script_test tests/jex_script_test.cc DEPENDS jexlib ozmo ulvane demangle)
