#include "streams/streams_library.h"

#include <new>
#include <string>

#include "common/registry/reg_profile.h"
#include "common/stream/language_library.h"
#include "common/stream/stream_functions_interface.h"
#include "common/stream/stream_reader.h"
#include "common/stream/stream_writer.h"
#include "kernel/debug.h"
#include "kernel/modules.h"
#include "streams/builtin_classes.h"
#include "streams/stream_functions.h"

StreamsLibrary::StreamsLibrary() = default;

StreamsLibrary::~StreamsLibrary() {
  // Reached at exit without a last Uninitialize: the host's profile and the modules may be gone
  // already, so the manager is left as it is rather than torn down.
  static_cast<void>(manager_.release());
  static_cast<void>(loader_.release());
}

void StreamsLibrary::SetOwnInstance(HINSTANCE instance) {
  ownInstance_ = instance;
  languageModule_ = instance;
}

std::string StreamsLibrary::OwnFolder() {
  HMODULE self =
      ownInstance_ ? ownInstance_ : ModuleHandleFromAddress(reinterpret_cast<const void*>(&streams::Library));
  char path[MAX_PATH * 4];
  const DWORD length = GetModuleFileName(self, path, sizeof(path));
  if (length == 0 || length >= sizeof(path)) {
    return vs::kernel::ProgramFolder() + "/";
  }
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

HRESULT StreamsLibrary::AttachFile(IStreamObject* object, const StreamId& kind, const char* path) {
  if (!object) {
    return E_POINTER;
  }
  // `object` is the kind's main interface: a reader's or a writer's stream interface.
  if (kind == kCategoryReader) {
    return static_cast<IStreamReader*>(object)->AttachFile(path);
  }
  if (kind == kCategoryWriter) {
    return static_cast<IStreamWriter*>(object)->AttachFile(path);
  }
  return E_INVALIDARG;
}

HRESULT StreamsLibrary::CreateRegProfile(const char* key, IStreamProfile** out) {
  return RegProfile::Create(key, out);
}

std::unique_ptr<StreamManager> StreamsLibrary::CreateManager(HINSTANCE application, IStreamProfile* profile,
                                                             DWORD flags) {
  return std::unique_ptr<StreamManager>(new (std::nothrow) StreamManager(application, profile, flags));
}

void StreamsLibrary::LoadLanguageModule() {
  char name[MAX_PATH + 1] = {};
  IStreamFunctions& functions = StreamFunctions::Instance();
  if (FAILED(functions.GetLanguageModuleName(name, sizeof(name)))) {
    return;
  }
  if (HMODULE language = LoadVersionedResourceDll(VLS_LANGUAGE_RESOURCE, VLS_LANGUAGE_VERSION, name)) {
    languageModule_ = language;
    OutputDebugStringA(("VsStreams: language library " + std::string(name) + " accepted\n").c_str());
  } else {
    OutputDebugStringA(("VsStreams: language library " + std::string(name) + " refused\n").c_str());
  }
}

HRESULT StreamsLibrary::Initialize(HINSTANCE application, IStreamProfile* profile, DWORD, DWORD flags,
                                   const HostInfo* host) {
  if (++initCount_ > 1) {
    return S_OK;
  }
  manager_ = CreateManager(application, profile, flags);
  genres_.reset(new (std::nothrow) GenreList());
  if (!manager_ || !genres_) {
    // Undone, so that a later call tries again instead of reporting success without a manager.
    manager_.reset();
    genres_.reset();
    initCount_ = 0;
    return E_FAIL;
  }
  loader_ = CreateModuleLoader(*manager_);
  manager_->SetModuleLoader(loader_.get());
  if (manager_->UsesModuleCache()) {
    loader_->LoadCache();
  }
  if (FAILED(BuiltinClasses::RegisterAll(*manager_))) {
    OutputDebugStringA("VsStreams: a built-in class was not registered\n");
  }

  void* created = nullptr;
  if (SUCCEEDED(manager_->CreateObject(kClassFunctions.lo, kClassFunctions.hi, &created))) {
    auto* functions = static_cast<IStreamFunctions*>(created);
    // The functions object and the language module stay until the process ends.
    if (languageModule_ == ownInstance_) {
      LoadLanguageModule();
    }
    if (host) {
      functions->SetHostInfo(host);
    }
  }
  return loader_->ScanModules();
}

HRESULT StreamsLibrary::Uninitialize() {
  // A call without a matching Initialize is refused rather than counted below zero.
  if (initCount_ <= 0) {
    return E_FAIL;
  }
  if (--initCount_ > 0) {
    return S_OK;
  }
  HRESULT result = E_FAIL;
  if (manager_) {
    result = loader_->ShutdownModules();
    manager_->SetModuleLoader(nullptr);
  }
  genres_.reset();
  if (manager_) {
    manager_->Destroy(0);
  }
  manager_.reset();
  loader_.reset();
  return result;
}

namespace streams {

StreamsLibrary& Library() {
  static StreamsLibrary library;
  return library;
}

StreamServices& Services() { return Library(); }

}  // namespace streams
