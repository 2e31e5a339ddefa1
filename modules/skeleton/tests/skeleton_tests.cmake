# A stream module built on the skeleton, which the module loader's tests load too, and the tests of
# the skeleton's registration and object pattern.
vs_test_stream_module(VsTestModuleTwoClasses ${CMAKE_CURRENT_LIST_DIR}/test_module_two_classes.cpp)
