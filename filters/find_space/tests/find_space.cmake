vs_test(VsFindSpaceTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/find_space_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../space_detector.cpp
  LIBS VsPlatformGraph VsEngine VsEngineStreams
  DEPENDS VsFindSpace VsGraphSource)
vs_test(VsFilterRegistrationTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/registration_test.cpp
  LIBS VsPlatformGraph VsCommon
  DEPENDS VsRegister VsFindSpace VsGraphSource VsChannelFilter VsDivideFilter)
