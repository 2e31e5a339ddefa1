target_sources(VsCommonCore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../dsp/speaker_gains.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dsp/low_pass_biquad.cpp)
vs_test(VsDspTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/speaker_gains_test.cpp ${CMAKE_CURRENT_LIST_DIR}/low_pass_biquad_test.cpp
  LIBS VsCommon)
