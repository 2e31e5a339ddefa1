// VsRdProject: one class, the project-format reader.
#include "modules/rd_project/project_reader.h"
#include "modules/skeleton/stream_module.h"

namespace {

HRESULT CreateReader(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<ProjectReader>(kClassProjectReader, idLo, idHi, out);
}

// ProjectTexts() builds its static object on the first call, so these addresses are valid whatever
// order the globals of different files are initialised in.
LocalizedString* const strings[] = {&ProjectTexts().soundFormat, &ProjectTexts().bits,     &ProjectTexts().samples,
                                    &ProjectTexts().tracks,      &ProjectTexts().software, &ProjectTexts().version};

StreamClassInfo reader = MakeClassRecord(212, kClassProjectReader, kCategoryReader, &CreateReader, &NoUnload,
                                         "VelnorSound Format Reader", "", "vls", "VelnorSound Format (*.vls)");

// Holds pointers to the class record and the string table above, so both must live as long as the
// module.
const StreamModuleDefinition definition{StreamModuleShape::OneClass, &reader, nullptr, 110, 100, strings, true};

}  // namespace

const StreamModuleDefinition& ThisStreamModule() { return definition; }
