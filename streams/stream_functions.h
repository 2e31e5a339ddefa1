// The functions object "V FUNC  ": host information, the language library's name, readers and writers
// chosen by file extension, genres and profiles. One per process; never destroyed before exit.
#pragma once

#include <string>

#include "common/stream/stream_functions_interface.h"
#include "common/stream/stream_object_base.h"
#include "streams/stream_services.h"

class StreamFunctions final : public ModuleLifetimeObject<IStreamFunctions> {
 public:
  explicit StreamFunctions(StreamServices& services);

  // The process-wide object, bound to VsStreams' own services.
  static StreamFunctions& Instance();
  // The factory of "V FUNC  ": hands out the process-wide object.
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);

  // The process-wide object is never freed.
  void Destroy(DWORD) override {}

  LONG GetVersion() override;
  HRESULT OpenReader(const char* path, DWORD idLo, DWORD idHi, void** out) override;
  HRESULT OpenWriter(const char* path, DWORD idLo, DWORD idHi, void** out) override;
  HRESULT Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override;
  GenreManager* GetGenreManager() override;
  HRESULT CreateRegProfile(const char* key, IStreamProfile** out) override;
  HRESULT GetErrorText(DWORD, DWORD, DWORD) override;
  WORD GetLanguageId() override;
  HRESULT GetLanguageModuleName(char* buffer, DWORD length) override;
  HRESULT SetHostInfo(const HostInfo* info) override;
  HRESULT GetHostInfo(HostInfo* info) override;
  HRESULT Reserved17() override;
  HRESULT Reserved18() override;
  HRESULT Reserved19() override;
  HRESULT Reserved20() override;
  HRESULT Reserved21() override;
  HRESULT Reserved22() override;
  HRESULT Reserved23() override;
  HRESULT Reserved24() override;
  HRESULT Reserved25() override;

  // The file name a "LangModuleFormat" pattern gives for `language`, or empty when the pattern is
  // refused: it must hold exactly one integer conversion and no path separator.
  static std::string FormatLanguageModuleName(const std::string& pattern, WORD language);

 private:
  StreamId ClassId() const override { return kClassFunctions; }

  // Creates the class and attaches the file; the object in *out on success.
  void CreateAndAttach(IStreamManager& manager, const StreamId& id, const StreamId& kind, const char* path, void** out);
  HRESULT FindReader(IStreamManager& manager, const char* path, void** out);
  StreamId FindWriterClass(IStreamManager& manager, const char* path);

  StreamServices& services_;
  HostInfo host_{};
};
