// VsWrWma: the Windows Media writer and its settings container.
#include <span>

#include "com/apartment.h"
#include "modules/skeleton/stream_module.h"
#include "modules/wr_wma/wma_catalogue.h"
#include "modules/wr_wma/wma_writer.h"

namespace {

HRESULT CreateWriter(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<WmaWriter>(kClassWmaWriter, idLo, idHi, out);
}
HRESULT CreateSettings(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<WmaWriterSettings>(kClassWmaSettings, idLo, idHi, out);
}

// Set by Prepare and cleared by Unload, so that CoUninitialize answers only a CoInitialize that
// succeeded, and only once.
bool comInitialized = false;

// The catalogue is read once, before any class is registered; a failure registers nothing.
HRESULT Prepare() {
  // A failure here does not stop the catalogue from being read; the result of Build alone decides.
  comInitialized = SUCCEEDED(CoInitialize(nullptr));
  return wma_catalogue::Build();
}

HRESULT Unload() {
  if (comInitialized) {
    CoUninitialize();
    comInitialized = false;
  }
  return S_OK;
}

// This record alone carries Unload, while the settings record has NoUnload, so COM is ended
// through one class only.
StreamClassInfo writer = MakeClassRecord(211, kClassWmaWriter, kCategoryWriter, &CreateWriter, &Unload,
                                         "Velnor Sound Stream Windows Media Writer", "", "wma",
                                         "WMA (Windows Media Audio)");
StreamClassInfo settings = MakeClassRecord(300, kClassWmaSettings, kCategoryContainer, &CreateSettings, &NoUnload,
                                           "Velnor Sound Stream Windows Media Container", nullptr, nullptr, nullptr);

std::span<LocalizedString* const> Strings() {
  size_t count = 0;
  LocalizedString* const* all = wma_text::All(&count);
  return {all, count};
}

// Strings runs while the globals are being initialised, so wma_text::All must not rely on globals
// of other files that need code to set them up.
const StreamModuleDefinition definition{StreamModuleShape::WriterWithContainer, &writer, &settings, 108, 210,
                                        Strings(), true, nullptr, &Prepare};

}  // namespace

const StreamModuleDefinition& ThisStreamModule() { return definition; }
