// The entries of VsStreams.
#include "common/stream/genre_manager.h"
#include "common/stream/host_info.h"
#include "common/stream/stream_manager_interface.h"
#include "kernel/dllmain.h"
#include "streams/streams_exports.h"
#include "streams/streams_library.h"

// Hands back the library's result. On the first call that is the result of the module scan, and a
// failing scan still leaves the count raised, so VLSUninitialize remains due.
VS_EXPORT HRESULT WINAPI VLSInitialize(HINSTANCE application, IStreamProfile* profile, DWORD reserved, DWORD flags,
                                       const HostInfo* host) {
  return streams::Library().Initialize(application, profile, reserved, flags, host);
}

VS_EXPORT HRESULT WINAPI VLSUninitialize() { return streams::Library().Uninitialize(); }

// Adds no reference: the library owns the manager, and the pointer ends with the last
// VLSUninitialize.
VS_EXPORT IStreamManager* WINAPI VLSGetInstance() { return streams::Library().Manager(); }

VS_EXPORT GenreManager* WINAPI VLSGetGenreManager() { return streams::Library().Genres(); }

VS_EXPORT HRESULT WINAPI VLSCreateRegProfile(const char* key, IStreamProfile** out) {
  return streams::Library().CreateRegProfile(key, out);
}

VS_EXPORT HRESULT WINAPI VLSGetErrorText(DWORD, DWORD, DWORD) { return S_OK; }

VS_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // Only process attach does any work, so thread notices can be switched off. The instance set
  // here is also the starting language module.
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    streams::Library().SetOwnInstance(instance);
  }
  return TRUE;
}
VS_DLLMAIN_HOOK(DllMain)
