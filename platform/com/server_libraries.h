// The in-process server libraries that class activation has loaded, one load per path.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/class_factory.h"

namespace vs::com {

class ServerLibraries {
 public:
  static ServerLibraries& Instance();

  // Loads `path` (absolute) unless already loaded, then asks its DllGetClassObject.
  HRESULT GetClassObject(const std::string& path, REFCLSID clsid, REFIID riid, void** object);
  // Frees the libraries whose DllCanUnloadNow answers S_OK.
  void FreeUnused();

 private:
  ServerLibraries() = default;
  struct Library;

  // Held across loading and asking a library and across asking and freeing it, so that a class object
  // handed out cannot race with the library's unload. Recursive: a server may create objects of other
  // servers while it hands out its own.
  std::recursive_mutex lock_;
  std::vector<std::unique_ptr<Library>> libraries_;
};

}  // namespace vs::com
