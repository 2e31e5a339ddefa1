# A stream module built on the skeleton, which the module loader's tests load too, and the tests of
# the skeleton's registration and object pattern.
vs_test_stream_module(VsTestModuleTwoClasses ${CMAKE_CURRENT_LIST_DIR}/test_module_two_classes.cpp)

foreach(kind accepted refused)
  vs_test_library(VsSkeletonLanguage_${kind} ${CMAKE_CURRENT_LIST_DIR}/resources/language_library.cpp)
  vs_add_resources(VsSkeletonLanguage_${kind} ${CMAKE_CURRENT_LIST_DIR}/resources/language_${kind}.rc)
endforeach()

vs_test(VsModuleSkeletonTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/skeleton_test.cpp
  LIBS VsModuleSkeleton
  DEPENDS VsSkeletonLanguage_accepted VsSkeletonLanguage_refused)
if(TARGET VsModuleSkeletonTests)
  vs_add_resources(VsModuleSkeletonTests ${CMAKE_CURRENT_LIST_DIR}/resources/own_strings.rc)
endif()
