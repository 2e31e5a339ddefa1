vs_benchmark(VsEditJournalBench SOURCES ${CMAKE_CURRENT_LIST_DIR}/edit_journal_bench.cpp
  LIBS VsEditorDocumentTesting VsEditorDocument VsEngine VsCommon)
