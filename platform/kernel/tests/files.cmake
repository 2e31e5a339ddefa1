vs_test(VsKernelFileTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp ${CMAKE_CURRENT_LIST_DIR}/files_find_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths_test.cpp ${CMAKE_CURRENT_LIST_DIR}/files_temp_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files_time_test.cpp ${CMAKE_CURRENT_LIST_DIR}/files_env_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp LIBS VsPlatform)
vs_test(VsKernelFileThreadTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_threads_test.cpp LIBS VsPlatform LABELS tsan)
vs_test(VsKernelProfileTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_test.cpp LIBS VsPlatform)
vs_test(VsKernelSystemInfoTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/system_info_test.cpp LIBS VsPlatform)
