target_sources(VsCommonCore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../dsp/speaker_gains.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dsp/low_pass_biquad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dsp/rate_converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dsp/equalizer_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dsp/hiss_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dsp/hum_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dsp/complex_fft.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dsp/declicker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dsp/crackle_engine.cpp)
# The inner loops of the filters and the rate converter are written to be vectorised.
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/../dsp/rate_converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dsp/equalizer_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../dsp/complex_fft.cpp
  TARGET_DIRECTORY VsCommonCore
  PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>")
vs_test(VsDspTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/speaker_gains_test.cpp ${CMAKE_CURRENT_LIST_DIR}/low_pass_biquad_test.cpp
  LIBS VsCommon)
vs_test(VsEffectorDspTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/rate_converter_test.cpp ${CMAKE_CURRENT_LIST_DIR}/filters_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crackle_test.cpp LIBS VsCommon)
