# The system's one FFT: only what transforms links FFTW.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3 fftw3f)
add_library(VsFft STATIC ${CMAKE_CURRENT_LIST_DIR}/../dsp/fft.cpp)
target_include_directories(VsFft PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../..)
target_link_libraries(VsFft PRIVATE PkgConfig::FFTW3 PUBLIC Threads::Threads)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../dsp/fft.cpp
  TARGET_DIRECTORY VsFft PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>")

vs_test(VsFftTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/fft_test.cpp LIBS VsFft)
vs_test(VsFftThreadTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/fft_thread_test.cpp LIBS VsFft LABELS tsan)
