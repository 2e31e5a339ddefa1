vs_effect_page_test(VsFxSilenceTests ${CMAKE_CURRENT_LIST_DIR}/silence_test.cpp VsFxSilence)
if(TARGET VsFxSilenceTests)
  target_link_libraries(VsFxSilenceTests PRIVATE VsSilenceGenerator)
endif()
