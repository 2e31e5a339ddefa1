// The process-wide state of VsStreams: the init count, the manager, the genre list, the module
// loader, its own instance and the language module.
#pragma once

#include <memory>
#include <string>

#include "common/stream/host_info.h"
#include "streams/genre_list.h"
#include "streams/module_loader.h"
#include "streams/stream_manager.h"
#include "streams/stream_services.h"

class StreamsLibrary : public StreamServices {
 public:
  StreamsLibrary();
  virtual ~StreamsLibrary();
  StreamsLibrary(const StreamsLibrary&) = delete;
  StreamsLibrary& operator=(const StreamsLibrary&) = delete;

  // Only the first call acts; later ones count. A failed first call leaves the count at 0.
  HRESULT Initialize(HINSTANCE application, IStreamProfile* profile, DWORD reserved, DWORD flags,
                     const HostInfo* host);
  // Only the call that brings the count back to 0 acts; E_FAIL without a manager.
  HRESULT Uninitialize();

  IStreamManager* Manager() override { return manager_.get(); }
  GenreManager* Genres() override { return genres_.get(); }
  std::string OwnFolder() override;
  HRESULT AttachFile(IStreamObject* object, const StreamId& kind, const char* path) override;
  HRESULT CreateRegProfile(const char* key, IStreamProfile** out) override;

  LONG InitCount() const { return initCount_; }
  HINSTANCE OwnInstance() const { return ownInstance_; }
  void SetOwnInstance(HINSTANCE instance);
  // The instance texts and dialogs come from: an accepted language library, or VsStreams itself.
  HINSTANCE LanguageModule() const { return languageModule_; }

 protected:
  // Null when the manager can't be created.
  virtual std::unique_ptr<StreamManager> CreateManager(HINSTANCE application, IStreamProfile* profile, DWORD flags);

 private:
  void LoadLanguageModule();

  LONG initCount_ = 0;
  std::unique_ptr<StreamManager> manager_;
  std::unique_ptr<GenreList> genres_;
  std::unique_ptr<ModuleLoader> loader_;
  HINSTANCE ownInstance_ = nullptr;
  HINSTANCE languageModule_ = nullptr;
};

namespace streams {

// VsStreams' own state.
StreamsLibrary& Library();
// The same, as the services of the built-in classes.
StreamServices& Services();

}  // namespace streams
