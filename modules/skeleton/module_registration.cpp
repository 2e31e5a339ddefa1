/*
 * Turns a module's definition into class records registered with the stream manager.
 * InitializeStreamModule checks the definition, registers the main class and then, for the
 * two-class shapes, the secondary one. The main step also fills ModuleState() before its
 * RegisterClass call, so the functions object, resources and host fields are in place by the time
 * prepare runs.
 */
#include <cstring>

#include "common/stream/host_info.h"
#include "common/stream/language_library.h"
#include "modules/skeleton/stream_module.h"

namespace {

constexpr DWORD kLanguageNameLength = 261;

HRESULT RegisterMainClass(const StreamModuleDefinition& definition, IStreamManager* manager, HINSTANCE instance) {
  StreamModuleState& state = ModuleState();
  if (definition.shape == StreamModuleShape::WriterWithContainer) {
    const HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    state.setThreadExecutionState = kernel ? GetProcAddress(kernel, "SetThreadExecutionState") : nullptr;
  }

  // Without the functions object the module can't reach the services its classes rely on, so it
  // registers nothing and says so.
  void* functions = nullptr;
  const HRESULT created = manager->CreateObject(kClassFunctions.lo, kClassFunctions.hi, &functions);
  if (FAILED(created) || !functions) {
    // A success code that comes with a null object still has to fail, so E_FAIL replaces it.
    return FAILED(created) ? created : E_FAIL;
  }
  state.functions = static_cast<IStreamFunctions*>(functions);

  char languageName[kLanguageNameLength] = {};
  if (SUCCEEDED(state.functions->GetLanguageModuleName(languageName, kLanguageNameLength))) {
    languageName[kLanguageNameLength - 1] = '\0';
    const HMODULE language = LoadVersionedResourceDll(definition.resourceId, definition.version, languageName);
    // Without a language library the module's own resources serve. If the name can't be had, the
    // handle keeps what DllMain stored.
    state.resourceHandle = language ? language : state.moduleHandle;
  }
  for (LocalizedString* text : definition.strings) {
    text->Load(state.resourceHandle);
  }
  if (definition.filterText) {
    // Must follow the loading loop: Load can move Text() from the default to the buffer, and the
    // record keeps only the pointer.
    definition.mainClass->filterText = definition.filterText->Text();
  }

  if (definition.readsHostInfo && state.functions->GetVersion() > 100) {
    HostInfo host;
    std::memset(&host, 0, sizeof(host));
    // Set after the memset, which would wipe it.
    host.size = sizeof(HostInfo);
    if (SUCCEEDED(state.functions->GetHostInfo(&host))) {
      state.hostKind = host.hostKind;
      state.hostFlags = host.flags;
    }
  }

  // Stored before prepare runs, so that prepare can reach the manager through ModuleState().
  state.manager = manager;
  if (definition.prepare) {
    const HRESULT prepared = definition.prepare();
    if (FAILED(prepared)) return prepared;
  }
  definition.mainClass->module = instance;
  return manager->RegisterClass(definition.mainClass);
}

HRESULT RegisterSecondaryClass(const StreamModuleDefinition& definition, IStreamManager* manager, HINSTANCE instance) {
  if (definition.shape == StreamModuleShape::ReaderWithParser) {
    ModuleState().manager = manager;
  }
  definition.secondaryClass->module = instance;
  return manager->RegisterClass(definition.secondaryClass);
}

}  // namespace

HRESULT NoUnload() { return S_OK; }

HRESULT InitializeStreamModule(const StreamModuleDefinition& definition, IStreamManager* manager, HINSTANCE instance) {
  if (!manager || !definition.mainClass ||
      (definition.shape != StreamModuleShape::OneClass && !definition.secondaryClass)) {
    return E_INVALIDARG;
  }
  const HRESULT main = RegisterMainClass(definition, manager, instance);
  if (FAILED(main) || definition.shape == StreamModuleShape::OneClass) {
    return main;
  }
  const HRESULT secondary = RegisterSecondaryClass(definition, manager, instance);
  if (definition.shape == StreamModuleShape::WriterWithContainer) {
    // The writer shape passes the secondary result on unchanged, so S_FALSE stays S_FALSE; the
    // reader shape below turns every success into S_OK.
    return secondary;
  }
  return FAILED(secondary) ? secondary : S_OK;
}

VS_EXPORT HRESULT WINAPI VLSInitializeModule(IStreamManager* manager, HINSTANCE instance) {
  return InitializeStreamModule(ThisStreamModule(), manager, instance);
}
