# Script-driven layouts, linked by the built jex (included by this folder's
# CMakeLists.txt).
velmor_gtest(jex_layout_test jex_layout_test.cc)
if(TARGET jex_layout_test)
  add_dependencies(jex_layout_test jex)
  if(TARGET tuk)
    add_dependencies(jex_layout_test tuk)
  endif()
endif()

# Script texts of every kind for the lexer, grammar and folding.
velmor_fuzz_target(jex_script_fuzz jex_script_fuzz.cc DEPENDS jexlib ozmo ulvane demangle
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/jex_script_fuzz_seeds)
