// VsRdVideo: one class, the video sound reader.
#include "modules/rd_video/video_sound_reader.h"
#include "modules/skeleton/stream_module.h"

namespace {

HRESULT CreateReader(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<VideoSoundReader>(kClassVideoSoundReader, idLo, idHi, out);
}

// The eight extensions and the four-pattern filter are separate texts, and the filter is repeated
// in video_text::Filter(); a change to one does not reach the others.
StreamClassInfo reader = MakeClassRecord(200, kClassVideoSoundReader, kCategoryReader, &CreateReader, &NoUnload,
                                         "Velnor Sound Stream Video Sound Reader", "",
                                         "avi;mov;qt;mpg;mpeg;mp4;m4v;dv",
                                         "Video Files (*.avi;*.mov;*.mpg;*.mp4)");

// Filter() builds its string on first call, so the reference is valid here whatever order the
// program's static objects are initialised in.
LocalizedString* const strings[] = {&video_text::Filter()};

const StreamModuleDefinition definition{StreamModuleShape::OneClass, &reader, nullptr, 141, 100, strings, false,
                                        &video_text::Filter()};

}  // namespace

const StreamModuleDefinition& ThisStreamModule() { return definition; }
