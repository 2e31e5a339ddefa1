vs_test(VsMixingConversionTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/pcm_to_float_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_writer_test.cpp ${CMAKE_CURRENT_LIST_DIR}/channel_writer_test.cpp
  LIBS VsEngineCore)
vs_test(VsMixingKernelTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/mix_kernel_test.cpp LIBS VsEngineCore)
vs_test(VsMixingAccumulatorTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/mix_accumulator_test.cpp LIBS VsEngineCore)
vs_test(VsMixingTrackMixerTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/track_mixer_test.cpp LIBS VsEngineCore)
vs_test(VsMixingBufferTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/mixing_buffer_test.cpp LIBS VsEngineCore)
