vs_test(VsFxNoiseTests OPTIMIZED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/noise_plugins_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxNoiseRemove VsFxNoiseLearn)
find_package(Qt6 REQUIRED COMPONENTS Core)
vs_test(VsFxNoiseThreadTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/noise_notice_thread_test.cpp
  LIBS VsEffectHarness Qt6::Core
  DEPENDS VsFxNoiseRemove VsFxNoiseLearn)
vs_test(VsFxNoiseThreadsTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/noise_threads_test.cpp
  LIBS VsEffectHarness
  DEPENDS VsFxNoiseRemove VsFxNoiseLearn
  LABELS tsan)

vs_effect_page_test(VsFxNoisePageTests ${CMAKE_CURRENT_LIST_DIR}/noise_pages_test.cpp VsFxNoiseRemove VsFxNoiseLearn)
if(TARGET VsFxNoisePageTests)
  target_compile_definitions(VsFxNoisePageTests PRIVATE VS_NOISE_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
endif()
