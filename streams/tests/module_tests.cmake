# The module loader, the module cache and the call entries, over tiny test modules.
foreach(kind NoEntry Fails Throws TakesOver)
  vs_test_library(VsTestModule${kind} ${CMAKE_CURRENT_LIST_DIR}/module_test_modules.cpp)
  target_include_directories(VsTestModule${kind} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(VsTestModule${kind} PRIVATE VsCommon)
endforeach()
target_compile_definitions(VsTestModuleNoEntry PRIVATE TEST_MODULE_NO_ENTRY TEST_MODULE_CLASS="TSNONE  ")
target_compile_definitions(VsTestModuleFails PRIVATE TEST_MODULE_FAILS TEST_MODULE_CLASS="TSFAIL  ")
target_compile_definitions(VsTestModuleThrows PRIVATE TEST_MODULE_THROWS TEST_MODULE_CLASS="TSTHROW ")
target_compile_definitions(VsTestModuleTakesOver PRIVATE TEST_MODULE_CLASS="V FUNC  ")

# A language library beside the modules: it would throw if it were ever run as a module.
vs_test_library(VsTestModuleLanguage ${CMAKE_CURRENT_LIST_DIR}/module_test_modules.cpp)
target_include_directories(VsTestModuleLanguage PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(VsTestModuleLanguage PRIVATE VsCommon)
target_compile_definitions(VsTestModuleLanguage PRIVATE TEST_MODULE_THROWS TEST_MODULE_CLASS="TSLANG  ")
vs_add_resources(VsTestModuleLanguage ${CMAKE_CURRENT_LIST_DIR}/language/accepted.rc)

vs_test(VsModuleLoaderTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_loader_test.cpp ${CMAKE_CURRENT_LIST_DIR}/module_cache_test.cpp
  LIBS VsStreamsCore
  LABELS asan
  DEPENDS VsTestModuleNoEntry VsTestModuleFails VsTestModuleThrows VsTestModuleTakesOver VsTestModuleTwoClasses
    VsTestModuleLanguage)

vs_test(VsStreamsModuleTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_streams_test.cpp
  LIBS VsCommon
  DEPENDS VsStreams VsTestModuleTwoClasses)

vs_test(VsModuleThreadTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_threads_test.cpp
  LIBS VsStreamsCore
  LABELS tsan
  DEPENDS VsTestModuleTwoClasses)
