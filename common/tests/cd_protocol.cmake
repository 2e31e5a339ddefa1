# The shared records and slot order of the CD modules.
vs_test(VsCdProtocolTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/cd_protocol_test.cpp LIBS VsCommon)
