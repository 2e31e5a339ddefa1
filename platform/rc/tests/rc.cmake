# The resource compiler: its script language, its error reports, and the tool's exit codes.
vs_test(VsRcTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/rc_test.cpp LIBS VsRcCompiler VsPlatform DEPENDS VsRc)
if(TARGET VsRcTests)
  target_compile_definitions(VsRcTests PRIVATE VS_RC_TOOL="$<TARGET_FILE:VsRc>")
endif()
