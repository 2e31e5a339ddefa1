target_sources(VsCommonCore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../pipe/ring_pipe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../pipe/channel_remap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../pipe/extensible_forms.cpp)
vs_test(VsRingPipeTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ring_pipe_test.cpp LIBS VsCommon LABELS tsan)
vs_test(VsChannelRemapTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/channel_remap_test.cpp LIBS VsCommon)
