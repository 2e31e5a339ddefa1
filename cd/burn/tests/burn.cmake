vs_test(VsCdBurnTextTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/burn_text_test.cpp LIBS VsCdBurnCore LABELS asan)
vs_test(VsCdBurnTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/burn_test.cpp LIBS VsPlatformCd VsPlatform
  DEPENDS VsCdBurn VsDiscWriter)
if(TARGET VsCdBurnTests)
  target_include_directories(VsCdBurnTests PRIVATE ${CMAKE_SOURCE_DIR})
endif()
