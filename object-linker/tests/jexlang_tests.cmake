# Script-driven layouts, linked by the built jex (included by this folder's
# CMakeLists.txt).
velmor_gtest(jex_layout_test jex_layout_test.cc)
if(TARGET jex_layout_test)
  add_dependencies(jex_layout_test jex)
endif()
