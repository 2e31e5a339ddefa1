/*
 * Finds the installed ASIO drivers in the registry, loads one at a time and passes the flat ASIO
 * calls on to it. An AsioDrivers object holds just names; the loaded driver and its library sit in
 * one process-wide record, so destroying any list unloads the driver. Loading goes from the name
 * to the class identifier, then to the library path, and through the library's class object to the
 * driver. The registration helpers at the end write the keys that loading reads.
 */
#include <cstring>
#include <mutex>
#include <string>

#include "audio/asio.h"
#include "com/class_factory.h"
#include "com/com_ptr.h"
#include "com/guid.h"
#include "kernel/debug.h"
#include "kernel/errors.h"
#include "kernel/modules.h"
#include "kernel/registry.h"

namespace {

constexpr char kDriverListKey[] = "software\\asio";
constexpr char kMachineClassesKey[] = "Software\\Classes\\CLSID\\";

// The loaded driver and the library it came from. Calls on the driver come from the host's threads
// one at a time (the engine serialises them); the mutex only guards loading and unloading.
struct LoadedDriver {
  std::mutex lock;
  IAsioDriver* driver = nullptr;
  HMODULE library = nullptr;
  std::string name;
};

LoadedDriver& Loaded() {
  static LoadedDriver loaded;
  return loaded;
}

// The list used by loadAsioDriver. gListOwned is true only when that function made the list
// itself; a list set by the host stays the host's to delete.
AsioDrivers* gList = nullptr;
bool gListOwned = false;

// Gives an empty string for a missing value, a type other than text or data too long for the
// buffer. A null value name reads the key's default value.
std::string ReadString(HKEY key, const char* value) {
  char text[1024];
  // One byte is held back for the terminator set below, since registry text may be stored without
  // one.
  DWORD size = sizeof text - 1;
  DWORD type = 0;
  if (RegQueryValueEx(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return {};
  }
  text[size] = '\0';
  return text;
}

// The absolute library path the machine registers for a class; empty when none.
std::string MachineServerPath(REFCLSID clsid) {
  HKEY key = nullptr;
  const std::string sub = std::string(kMachineClassesKey) + vs::com::GuidToString(clsid) + "\\InprocServer32";
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  std::string path = ReadString(key, nullptr);
  RegCloseKey(key);
  // A relative path would leave the choice of library to the loader's search, so it counts as no
  // registration.
  if (path.empty() || path[0] != '/') return {};
  return path;
}

// The caller holds the lock. The driver is released before its library is freed, because its
// Release and destructor are code in that library.
void UnloadLocked(LoadedDriver& loaded) {
  if (loaded.driver) loaded.driver->Release();
  loaded.driver = nullptr;
  if (loaded.library) FreeLibrary(loaded.library);
  loaded.library = nullptr;
  loaded.name.clear();
}

// Reads the pointer without the lock, so a call made through it must not overlap a load or unload,
// which releases the object.
IAsioDriver* Current() { return Loaded().driver; }

}  // namespace

// Takes the names once: drivers registered later appear only in a new list. A missing key leaves
// the list empty.
AsioDrivers::AsioDrivers() {
  HKEY list = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kDriverListKey, 0, KEY_READ, &list) != ERROR_SUCCESS) return;
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD size = sizeof name;
    if (RegEnumKeyEx(list, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names_.emplace_back(name, size);
  }
  RegCloseKey(list);
}

AsioDrivers::~AsioDrivers() {
  removeCurrentDriver();
  if (gList == this) {
    gList = nullptr;
    gListOwned = false;
  }
}

LONG AsioDrivers::getDriverNames(char** names, LONG count) {
  LONG filled = 0;
  for (; filled < count && filled < asioGetNumDev(); ++filled) {
    // A null entry is skipped but still counted, so positions in names match positions in the
    // list.
    if (!names[filled]) continue;
    std::strncpy(names[filled], names_[filled].c_str(), 31);
    names[filled][31] = '\0';
  }
  return filled;
}

bool AsioDrivers::getCurrentDriverName(char* name) {
  LoadedDriver& loaded = Loaded();
  std::lock_guard guard(loaded.lock);
  if (!loaded.driver) {
    name[0] = '\0';
    return false;
  }
  std::strncpy(name, loaded.name.c_str(), 31);
  name[31] = '\0';
  return true;
}

bool AsioDrivers::loadDriver(const char* name) {
  LoadedDriver& loaded = Loaded();
  std::lock_guard guard(loaded.lock);
  // The old driver goes first, so any failure below leaves no driver loaded.
  UnloadLocked(loaded);
  if (!name) return false;
  // Only a name of the list: the key is found by enumeration, never built from the text.
  const std::string* entry = nullptr;
  for (const std::string& known : names_) {
    if (known == name) entry = &known;
  }
  if (!entry) return false;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, (std::string(kDriverListKey) + "\\" + *entry).c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  const std::string clsidText = ReadString(key, "CLSID");
  RegCloseKey(key);
  CLSID clsid;
  if (!vs::com::ParseGuid(clsidText, &clsid)) return false;
  const std::string path = MachineServerPath(clsid);
  if (path.empty()) {
    OutputDebugStringA(("ASIO: no machine registration for driver " + *entry + "\n").c_str());
    return false;
  }
  HMODULE library = LoadLibrary(path.c_str());
  if (!library) return false;
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(library, "DllGetClassObject"));
  IClassFactory* factory = nullptr;
  IAsioDriver* driver = nullptr;
  if (getClassObject && SUCCEEDED(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) &&
      factory) {
    // The class identifier is passed as the interface too. The result code is not looked at; a
    // driver pointer that is still null means failure.
    factory->CreateInstance(nullptr, clsid, reinterpret_cast<void**>(&driver));
    factory->Release();
  }
  if (!driver) {
    FreeLibrary(library);
    return false;
  }
  loaded.driver = driver;
  loaded.library = library;
  loaded.name = *entry;
  return true;
}

void AsioDrivers::removeCurrentDriver() {
  LoadedDriver& loaded = Loaded();
  std::lock_guard guard(loaded.lock);
  UnloadLocked(loaded);
}

AsioDrivers* AsioDriverList() { return gList; }

// Replacing a list made by loadAsioDriver deletes it, which also unloads the current driver. gList
// is cleared first, so the old list's destructor leaves it alone.
void SetAsioDriverList(AsioDrivers* list) {
  if (gListOwned && gList != list) {
    AsioDrivers* old = gList;
    gList = nullptr;
    delete old;
  }
  gList = list;
  gListOwned = false;
}

bool loadAsioDriver(const char* name) {
  if (!gList) {
    gList = new AsioDrivers();
    gListOwned = true;
  }
  return gList->loadDriver(name);
}

// Needs a loaded driver. info may be null; otherwise its sysRef goes to the driver, and the
// version and name are filled in if init succeeds, the error text if it fails.
ASIOError ASIOInit(ASIODriverInfo* info) {
  IAsioDriver* driver = Current();
  if (!driver) {
    if (info) std::strcpy(info->errorMessage, "No ASIO driver loaded");
    return ASE_NotPresent;
  }
  if (info) {
    info->asioVersion = 2;
    std::memset(info->name, 0, sizeof info->name);
    std::memset(info->errorMessage, 0, sizeof info->errorMessage);
  }
  if (!driver->init(info ? info->sysRef : nullptr)) {
    if (info) driver->getErrorMessage(info->errorMessage);
    return ASE_NotPresent;
  }
  if (info) {
    info->driverVersion = driver->getDriverVersion();
    driver->getDriverName(info->name);
  }
  return ASE_OK;
}

// Releases the driver without calling stop or disposeBuffers, so a driver has to clean up in its
// destructor, as JackAsioDriver does through Close.
ASIOError ASIOExit() {
  LoadedDriver& loaded = Loaded();
  std::lock_guard guard(loaded.lock);
  UnloadLocked(loaded);
  return ASE_OK;
}

// Expands to a declaration and a return, so it has to be the whole body of a function.
#define VS_ASIO_CALL(call) \
  IAsioDriver* driver = Current(); \
  return driver ? driver->call : ASE_NotPresent

ASIOError ASIOStart() { VS_ASIO_CALL(start()); }
ASIOError ASIOStop() { VS_ASIO_CALL(stop()); }
ASIOError ASIOGetChannels(LONG* inputs, LONG* outputs) { VS_ASIO_CALL(getChannels(inputs, outputs)); }
ASIOError ASIOGetLatencies(LONG* input, LONG* output) { VS_ASIO_CALL(getLatencies(input, output)); }
ASIOError ASIOGetBufferSize(LONG* minimum, LONG* maximum, LONG* preferred, LONG* granularity) {
  VS_ASIO_CALL(getBufferSize(minimum, maximum, preferred, granularity));
}
ASIOError ASIOCanSampleRate(ASIOSampleRate rate) { VS_ASIO_CALL(canSampleRate(rate)); }
ASIOError ASIOGetSampleRate(ASIOSampleRate* rate) { VS_ASIO_CALL(getSampleRate(rate)); }
ASIOError ASIOSetSampleRate(ASIOSampleRate rate) { VS_ASIO_CALL(setSampleRate(rate)); }
ASIOError ASIOGetClockSources(ASIOClockSource* clocks, LONG* count) { VS_ASIO_CALL(getClockSources(clocks, count)); }
ASIOError ASIOSetClockSource(LONG reference) { VS_ASIO_CALL(setClockSource(reference)); }
ASIOError ASIOGetSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) {
  VS_ASIO_CALL(getSamplePosition(position, stamp));
}
ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info) { VS_ASIO_CALL(getChannelInfo(info)); }
ASIOError ASIOCreateBuffers(ASIOBufferInfo* infos, LONG count, LONG size, ASIOCallbacks* callbacks) {
  VS_ASIO_CALL(createBuffers(infos, count, size, callbacks));
}
ASIOError ASIODisposeBuffers() { VS_ASIO_CALL(disposeBuffers()); }
ASIOError ASIOControlPanel() { VS_ASIO_CALL(controlPanel()); }
ASIOError ASIOFuture(LONG selector, void* option) { VS_ASIO_CALL(future(selector, option)); }
ASIOError ASIOOutputReady() { VS_ASIO_CALL(outputReady()); }

#undef VS_ASIO_CALL

// Writes the class first and the list entry after it, so a driver is not listed before its library
// path is in place. A failure leaves the keys already written.
HRESULT AsioRegisterDriver(const char* name, REFCLSID clsid, const void* addressInLibrary, const char* description) {
  char path[1024];
  if (!GetModuleFileName(ModuleHandleFromAddress(addressInLibrary), path, sizeof path)) return E_FAIL;
  HKEY key = nullptr;
  const std::string clsidText = vs::com::GuidToString(clsid);
  LSTATUS error = RegCreateKeyEx(HKEY_LOCAL_MACHINE, (kMachineClassesKey + clsidText + "\\InprocServer32").c_str(),
                                 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (error) return HRESULT_FROM_WIN32(error);
  error = RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                        static_cast<DWORD>(std::strlen(path) + 1));
  // The size 5 is the four letters of Both plus the terminator.
  if (!error) error = RegSetValueEx(key, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>("Both"), 5);
  RegCloseKey(key);
  if (error) return HRESULT_FROM_WIN32(error);
  error = RegCreateKeyEx(HKEY_LOCAL_MACHINE, (std::string(kDriverListKey) + "\\" + name).c_str(), 0, nullptr, 0,
                         KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (error) return HRESULT_FROM_WIN32(error);
  error = RegSetValueEx(key, "CLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsidText.c_str()),
                        static_cast<DWORD>(clsidText.size() + 1));
  if (!error) {
    error = RegSetValueEx(key, "Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(description),
                          static_cast<DWORD>(std::strlen(description) + 1));
  }
  RegCloseKey(key);
  return error ? HRESULT_FROM_WIN32(error) : S_OK;
}

// A key that is already gone counts as success, so unregistering twice works. If removing the list
// entry fails for another reason, the class is left registered.
HRESULT AsioUnregisterDriver(const char* name, REFCLSID clsid) {
  LSTATUS error = SHDeleteKey(HKEY_LOCAL_MACHINE, (std::string(kDriverListKey) + "\\" + name).c_str());
  if (error && error != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(error);
  error = SHDeleteKey(HKEY_LOCAL_MACHINE, (kMachineClassesKey + vs::com::GuidToString(clsid)).c_str());
  return error && error != ERROR_FILE_NOT_FOUND ? HRESULT_FROM_WIN32(error) : S_OK;
}
