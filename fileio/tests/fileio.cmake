vs_test(VsFileIoTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/examine_test.cpp ${CMAKE_CURRENT_LIST_DIR}/convert_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/markers_test.cpp ${CMAKE_CURRENT_LIST_DIR}/save_test.cpp ${CMAKE_CURRENT_LIST_DIR}/save_road_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_open_test.cpp ${CMAKE_CURRENT_LIST_DIR}/video_save_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mp2_road_test.cpp
  LIBS VsFileIoCore VsPlatformCd DEPENDS VsFileIo VsRdCda VsCdRip VsRdMp3 VsWrOgg VsRdWma VsWrWma VsRdDss VsWrDss VsWrIcRec VsRdVideo VsRdMp2 VsDvMux VsHelixEncoder encsession VsMp2Encoder VsMpegEncoder VsMpegMux VsQtWriter)
# The conversion's writer thread, also under ThreadSanitizer.
vs_test(VsFileIoBlockWriterTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/block_writer_test.cpp LIBS VsFileIoCore LABELS tsan)
