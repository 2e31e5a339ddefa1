vs_test(VsCdRipParseTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/rip_text_test.cpp LIBS VsCdRipCore LABELS asan)
vs_test(VsCdRipTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/rip_test.cpp LIBS VsCdRipCore DEPENDS VsCdRip LABELS asan)
