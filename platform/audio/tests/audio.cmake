vs_test(VsAudioWaveOutTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/wave_out_test.cpp
  LIBS VsPlatformAudio VsPlatform LABELS tsan)
# The ALSA back end, on ALSA's own null PCM and a device of the test's own configuration.
vs_test(VsAudioAlsaTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/alsa_test.cpp LIBS VsPlatformAudio VsPlatform
  LABELS tsan)
vs_test(VsAudioWaveInTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/wave_in_test.cpp
  LIBS VsPlatformAudio VsPlatform LABELS tsan)
vs_test(VsAudioDirectSoundTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/direct_sound_test.cpp
  LIBS VsPlatformAudio VsPlatform LABELS tsan)
vs_test(VsAudioMidiTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/midi_test.cpp LIBS VsPlatformAudio VsPlatform)
# MIDI through the ALSA sequencer: over a stand-in of the sequencer, and through the kernel's
# "Midi Through" port where the machine has one.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ALSA_TESTS REQUIRED IMPORTED_TARGET alsa)
vs_test(VsAudioSeqTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/seq_test.cpp LIBS VsPlatformAudio VsPlatform PkgConfig::ALSA_TESTS)
