# The frequency analysis engine: a library of its own, so that only what analyses links FFTW.
add_library(VsFrequencyAnalysis STATIC ${CMAKE_CURRENT_LIST_DIR}/../dsp/frequency_analyzer.cpp)
target_include_directories(VsFrequencyAnalysis PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../..)
target_link_libraries(VsFrequencyAnalysis PUBLIC VsFft)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../dsp/frequency_analyzer.cpp
  TARGET_DIRECTORY VsFrequencyAnalysis PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>")

vs_test(VsFrequencyAnalysisTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/frequency_analyzer_test.cpp LIBS VsFrequencyAnalysis)
vs_test(VsFrequencyAnalysisThreadTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/frequency_analyzer_thread_test.cpp
  LIBS VsFrequencyAnalysis LABELS tsan)
