/*
 * Tests class activation end to end: a class is written to the user hive or registered as
 * built-in, then requested, and the result code, the object and the mapping of the server library
 * are checked. The Activation fixture keeps COM initialised on the test's thread and watches the
 * debug output for the server's detach text. Whether a library is mapped is a state of the
 * process, so it is asked of the dynamic loader and not of COM. Aggregator plays the outer object
 * for server and built-in classes, while BuiltinObject and CreateBuiltin stand for a class
 * compiled into the program.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <string>
#include <unistd.h>

#include "com/activation.h"
#include "com/aggregation.h"
#include "com/apartment.h"
#include "com/builtin_classes.h"
#include "com/com_ptr.h"
#include "com/stream.h"
#include "com_test_server.h"
#include "kernel/debug.h"
#include "kernel/modules.h"
#include "kernel/registry.h"
#include "testing/test_support.h"

namespace {

using vs::com::ComPtr;

const std::string& ServerPath() {
  static const std::string path = vs::testing::TestBinary("VsTestComServer.so");
  return path;
}

// Whether the library is mapped in the process at all, whoever loaded it.
bool IsLoaded(const std::string& path) {
  // RTLD_NOLOAD gives a handle only if the library is already mapped, so asking does not load it.
  // A handle obtained this way still counts as a reference, and without the dlclose the library
  // could not be unmapped later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Writes the class the way a registration would, into the test's own user hive.
void Register(REFCLSID clsid, const std::string* serverPath, DWORD type = REG_SZ) {
  // A null serverPath leaves the class key without an InprocServer32 subkey. The type parameter
  // lets a test store a valid path under a value type other than REG_SZ. A failing ASSERT here
  // returns from this function only; the calling test goes on.
  const std::string key = "Software\\Classes\\CLSID\\" + vs::com::GuidToString(clsid);
  HKEY hkey = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkey, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(hkey);
  if (!serverPath) return;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, (key + "\\InprocServer32").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                           nullptr, &hkey, nullptr),
            ERROR_SUCCESS);
  // The null value name writes the key's default value. The size counts the terminating null, as
  // registry strings are stored with it.
  EXPECT_EQ(RegSetValueEx(hkey, nullptr, 0, type, reinterpret_cast<const BYTE*>(serverPath->c_str()),
                          static_cast<DWORD>(serverPath->size() + 1)),
            ERROR_SUCCESS);
  const char both[] = "Both";
  EXPECT_EQ(RegSetValueEx(hkey, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(both), sizeof both),
            ERROR_SUCCESS);
  RegCloseKey(hkey);
}

// Reads a string through the merged classes view. A missing key and a missing or non-string value
// come back as different marker texts, so a failed comparison shows which of the two happened. A
// null valueName reads the default value.
std::string ReadClassesRootString(const std::string& key, const char* valueName) {
  HKEY hkey = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hkey) != ERROR_SUCCESS) return "<no key>";
  char buffer[PATH_MAX] = "";
  DWORD size = sizeof buffer;
  DWORD type = 0;
  LSTATUS status = RegQueryValueEx(hkey, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(hkey);
  return status == ERROR_SUCCESS && type == REG_SZ ? std::string(buffer) : "<no value>";
}

// Counts the server's detach lines.
class DetachCounter {
 public:
  // The hook captures this object's address, so the counter must stay where it is until its
  // destructor puts the previous hook back.
  DetachCounter() {
    previous_ = vs::kernel::SetDebugOutputHook([this](std::string_view text) {
      if (text == COM_TEST_SERVER_DETACH_TEXT) ++detaches_;
    });
  }
  ~DetachCounter() { vs::kernel::SetDebugOutputHook(previous_); }
  int Count() const { return detaches_; }

 private:
  // Atomic, so a detach reported from another thread is counted correctly.
  std::atomic<int> detaches_{0};
  vs::kernel::DebugOutputHook previous_;
};

// Asks the loaded server directly, without giving COM a chance to free it. GetModuleHandle takes
// no reference, so the question does not keep the library mapped. E_UNEXPECTED means the library
// or its entry is not there, and it matches neither S_OK nor S_FALSE in the tests.
HRESULT ServerCanUnloadNow() {
  HMODULE module = GetModuleHandle(ServerPath().c_str());
  if (!module) return E_UNEXPECTED;
  auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  return canUnload ? canUnload() : E_UNEXPECTED;
}

class Activation : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  void TearDown() override { CoUninitialize(); }
  // As a member it is hooked in before SetUp and stays until after TearDown.
  DetachCounter detaches;
};

// Follows one library through two rounds of load, use and unload. The detach count rises only at
// the two frees made without a live object: 0 while the object lives, then 1, then 2.
TEST_F(Activation, CreatesARegisteredServerAndFreesItOnceUnused) {
  Register(CLSID_ComTestObject, &ServerPath());
  // Without this the later check that the library is mapped would not prove that the creation
  // loaded it.
  ASSERT_FALSE(IsLoaded(ServerPath()));

  ComPtr<ITestObject> object;
  ASSERT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject,
                             object.ReleaseAndGetVoidAddressOf()),
            S_OK);
  EXPECT_EQ(object->Value(), 42);
  EXPECT_TRUE(IsLoaded(ServerPath()));
  EXPECT_EQ(ServerCanUnloadNow(), S_FALSE);

  CoFreeUnusedLibraries();  // an object is alive: the library stays
  EXPECT_TRUE(IsLoaded(ServerPath()));
  EXPECT_EQ(detaches.Count(), 0);
  EXPECT_EQ(object->Value(), 42);

  object.Reset();
  // Releasing the last object only makes the library free to go; it stays mapped until the next
  // call that frees unused libraries.
  EXPECT_EQ(ServerCanUnloadNow(), S_OK);
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsLoaded(ServerPath()));
  EXPECT_EQ(detaches.Count(), 1);

  // The class is loaded again on the next request.
  ASSERT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_ALL, IID_ITestObject,
                             object.ReleaseAndGetVoidAddressOf()),
            S_OK);
  EXPECT_EQ(object->Value(), 42);
  object.Reset();
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_FALSE(IsLoaded(ServerPath()));
  EXPECT_EQ(detaches.Count(), 2);
}

// The lock count belongs to the server and not to the factory object: it outlives the factory that
// set it, and a factory obtained later can take it back.
TEST_F(Activation, LockServerKeepsTheLibraryWithoutObjects) {
  Register(CLSID_ComTestObject, &ServerPath());
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_ComTestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.ReleaseAndGetVoidAddressOf()),
            S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  // With the factory gone, the lock is the only thing left that can hold the library.
  factory.Reset();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(IsLoaded(ServerPath()));

  ASSERT_EQ(CoGetClassObject(CLSID_ComTestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.ReleaseAndGetVoidAddressOf()),
            S_OK);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  // Unlocking does not unload anything by itself, and the factory is still held here.
  EXPECT_EQ(detaches.Count(), 0);
  factory.Reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsLoaded(ServerPath()));
  EXPECT_EQ(detaches.Count(), 1);
}

// Each way a request can fail has its own code, and a failed request leaves a null object.
TEST_F(Activation, FailuresAnswerAsThePlatformDoes) {
  const std::string missing = vs::testing::TestPath("missing.so");
  const std::string relative = "VsTestComServer.so";
  const std::string noEntry = vs::testing::TestBinary("VsTestComServerNoEntry.so");
  // These ids differ only in their last byte, one for each broken registration. This first one is
  // never registered.
  constexpr CLSID kUnregistered = {0x3F9C2A10, 0x7B4E, 0x4D21, {0x9A, 0x6C, 0x51, 0x0E, 0x2D, 0x88, 0x47, 0x20}};
  constexpr CLSID kKeyOnly = {0x3F9C2A10, 0x7B4E, 0x4D21, {0x9A, 0x6C, 0x51, 0x0E, 0x2D, 0x88, 0x47, 0x21}};
  constexpr CLSID kMissing = {0x3F9C2A10, 0x7B4E, 0x4D21, {0x9A, 0x6C, 0x51, 0x0E, 0x2D, 0x88, 0x47, 0x22}};
  constexpr CLSID kRelative = {0x3F9C2A10, 0x7B4E, 0x4D21, {0x9A, 0x6C, 0x51, 0x0E, 0x2D, 0x88, 0x47, 0x23}};
  constexpr CLSID kNoEntry = {0x3F9C2A10, 0x7B4E, 0x4D21, {0x9A, 0x6C, 0x51, 0x0E, 0x2D, 0x88, 0x47, 0x24}};
  constexpr CLSID kExpandable = {0x3F9C2A10, 0x7B4E, 0x4D21, {0x9A, 0x6C, 0x51, 0x0E, 0x2D, 0x88, 0x47, 0x25}};
  Register(kKeyOnly, nullptr);
  Register(kMissing, &missing);
  Register(kRelative, &relative);
  Register(kNoEntry, &noEntry);
  // The path itself is good, so the refusal can only come from the value's type.
  Register(kExpandable, &ServerPath(), REG_EXPAND_SZ);
  Register(CLSID_ComTestObject, &ServerPath());
  Register(CLSID_ComTestLoner, &ServerPath());
  Register(CLSID_ComTestUnknownToServer, &ServerPath());

  // A stand-alone outer for the refused aggregation. It lives on the stack, so its counts are
  // constants and Release never deletes it.
  struct Outer final : IUnknown {
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
  } outer;

  // One request and the code it must give. The cases on CLSID_ComTestObject use a good
  // registration, so there the context or the interface asked for is what fails.
  struct Case {
    const char* what;
    CLSID clsid;
    DWORD context;
    IID iid;
    IUnknown* outer;
    HRESULT expected;
  };
  const Case cases[] = {
      {"unregistered", kUnregistered, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr, REGDB_E_CLASSNOTREG},
      {"no InprocServer32", kKeyOnly, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr, REGDB_E_CLASSNOTREG},
      {"expandable path", kExpandable, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr, REGDB_E_CLASSNOTREG},
      {"missing library", kMissing, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr, CO_E_DLLNOTFOUND},
      {"relative path", kRelative, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr, CO_E_DLLNOTFOUND},
      {"no DllGetClassObject", kNoEntry, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr, CO_E_ERRORINDLL},
      {"class unknown to the server", CLSID_ComTestUnknownToServer, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr,
       CLASS_E_CLASSNOTAVAILABLE},
      {"interface not offered", CLSID_ComTestObject, CLSCTX_INPROC_SERVER, IID_IStream, nullptr, E_NOINTERFACE},
      {"out of process only", CLSID_ComTestObject, CLSCTX_LOCAL_SERVER, IID_IUnknown, nullptr, REGDB_E_CLASSNOTREG},
      {"handler only", CLSID_ComTestObject, CLSCTX_INPROC_HANDLER, IID_IUnknown, nullptr, REGDB_E_CLASSNOTREG},
      {"unknown context", CLSID_ComTestObject, CLSCTX_INPROC_SERVER | 0x100000, IID_IUnknown, nullptr, E_INVALIDARG},
      {"aggregation refused", CLSID_ComTestLoner, CLSCTX_INPROC_SERVER, IID_IUnknown, &outer, CLASS_E_NOAGGREGATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as a non-null value, so that the null check below proves the call cleared it and did
    // not merely leave it alone.
    void* object = &object;
    EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, c.iid, &object), c.expected);
    EXPECT_EQ(object, nullptr);
  }
  EXPECT_FALSE(IsLoaded(missing));
  // Without an out pointer the two calls answer differently: E_POINTER for the instance,
  // E_INVALIDARG for the class object.
  EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(CoGetClassObject(CLSID_ComTestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, nullptr),
            E_INVALIDARG);

  // Whatever was loaded on the way holds no object now and goes.
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsLoaded(ServerPath()));
}

// The same class ids now name a server that answers wrongly. Libraries are looked up by path, so a
// load of the normal server is not mistaken for this one.
TEST_F(Activation, ServersBreakingTheRulesLeaveNothingToRelease) {
  const std::string broken = vs::testing::TestBinary("VsTestComServerMisbehaving.so");
  Register(CLSID_ComTestObject, &broken);
  Register(CLSID_ComTestLoner, &broken);
  void* object = &object;
  // The server's own answer is not passed on as success: the caller sees E_UNEXPECTED and a null
  // object.
  EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), E_UNEXPECTED);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_ComTestLoner, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), E_FAIL);
  EXPECT_EQ(object, nullptr);
  object = &object;
  // Asks for the class object directly, the route on which ServerLibraries::GetClassObject clears
  // the pointer after a failed answer.
  EXPECT_EQ(CoGetClassObject(CLSID_ComTestLoner, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object), E_FAIL);
  EXPECT_EQ(object, nullptr);
}

// The class is properly registered, so the missing initialisation is the only reason left for the
// refusal.
TEST_F(Activation, RefusedWhereTheThreadHasNoCom) {
  Register(CLSID_ComTestObject, &ServerPath());
  // Takes back the one initialisation made by SetUp.
  CoUninitialize();
  void* object = &object;
  EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoGetClassObject(CLSID_ComTestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
            CO_E_NOTINITIALIZED);
  // The refusal comes before the server is loaded.
  EXPECT_FALSE(IsLoaded(ServerPath()));
  ASSERT_EQ(CoInitialize(nullptr), S_OK);  // for TearDown's balance
}

// An outer object of the test aggregating the server's object.
class Aggregator final : public IUnknown {
 public:
  // Separate from the constructor so that the test can check the result. Asking for IUnknown gives
  // the inner's own, non-delegating unknown, and inner_ owns that one reference.
  HRESULT Init() {
    return CoCreateInstance(CLSID_ComTestObject, this, CLSCTX_INPROC_SERVER, IID_IUnknown,
                            reinterpret_cast<void**>(&inner_));
  }
  ~Aggregator() {
    // Null when Init was not called or failed. Releasing the non-delegating unknown counts on the
    // inner alone, so it cannot re-enter this object's Release.
    if (inner_) inner_->Release();
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    // The outer answers for the identity of the whole; passing this on would show the inner's
    // identity instead.
    if (riid == IID_IUnknown) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    // Needs a successful Init. The interface handed out belongs to the inner, but its reference
    // counts on this object.
    return inner_->QueryInterface(riid, object);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }
  // Public so that tests can read the count, and raise it for an instance on the stack.
  ULONG refs = 1;

 private:
  IUnknown* inner_ = nullptr;
};

// Traces the outer's count: 1 after Init, 2 with the inner's interface, 3 with the identity, and 0
// after the last Release, which destroys the outer and through it the inner.
TEST_F(Activation, AggregatesAServerObject) {
  Register(CLSID_ComTestObject, &ServerPath());
  auto* outer = new Aggregator();
  ASSERT_EQ(outer->Init(), S_OK);
  EXPECT_EQ(outer->refs, 1u);  // the inner holds no reference to its outer

  ComPtr<ITestObject> test;
  ASSERT_EQ(outer->QueryInterface(IID_ITestObject, test.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(test->Value(), 42);
  EXPECT_EQ(outer->refs, 2u);
  ComPtr<IUnknown> identity;
  // Asked from the inner's interface, IUnknown must still lead to the outer.
  ASSERT_EQ(test.As(&identity), S_OK);
  EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(outer));
  EXPECT_EQ(outer->refs, 3u);
  identity.Reset();
  test.Reset();
  EXPECT_EQ(ServerCanUnloadNow(), S_FALSE);  // the inner lives as long as its outer
  outer->Release();
  EXPECT_EQ(ServerCanUnloadNow(), S_OK);

  // Aggregation asks for IUnknown only.
  Aggregator other;
  void* object = &object;
  // Any other interface would delegate its counting to the outer, leaving the outer no handle on
  // the inner's own lifetime.
  EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, &other, CLSCTX_INPROC_SERVER, IID_ITestObject, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  other.refs = 2;  // not heap-allocated: its destructor runs at scope end, not through Release
}

// A built-in class of the test program.
constexpr CLSID kBuiltin = {0x3F9C2A10, 0x7B4E, 0x4D21, {0x9A, 0x6C, 0x51, 0x0E, 0x2D, 0x88, 0x47, 0x30}};

// A class that can stand alone or be aggregated: the non-delegating methods do the real work, and
// the ordinary IUnknown from DECLARE_IUNKNOWN goes to the owner.
class BuiltinObject : public CUnknown, public ITestObject {
 public:
  explicit BuiltinObject(IUnknown* outer) : CUnknown("builtin", outer) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_ITestObject) return GetInterface(static_cast<ITestObject*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  STDMETHODIMP_(int) Value() override { return 7; }
};

// The outer that the latest CreateBuiltin call received.
IUnknown* g_lastOuter = nullptr;

HRESULT CreateBuiltin(IUnknown* outer, REFIID riid, void** object) {
  g_lastOuter = outer;
  auto* created = new BuiltinObject(outer);
  // The object starts with a count of 0, so a temporary reference surrounds the query. On success
  // the count goes 1, 2, 1 and the caller owns what is left; on failure it goes 1, 0 and the
  // object deletes itself.
  created->NonDelegatingAddRef();
  HRESULT hr = created->NonDelegatingQueryInterface(riid, object);
  created->NonDelegatingRelease();
  return hr;
}

// The hive names a library that does not exist, so a creation that succeeds can only have used the
// built-in class.
TEST_F(Activation, BuiltinClassesComeFirstAndShowInClassesRoot) {
  const std::string missing = vs::testing::TestPath("missing.so");
  Register(kBuiltin, &missing);  // a hive entry does not hide the built-in class
  ASSERT_EQ(vs::com::RegisterBuiltinClass(kBuiltin, "Test Built-in Class", CreateBuiltin), S_OK);

  ComPtr<ITestObject> object;
  ASSERT_EQ(CoCreateInstance(kBuiltin, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_ITestObject,
                             object.ReleaseAndGetVoidAddressOf()),
            S_OK);
  EXPECT_EQ(object->Value(), 7);
  EXPECT_EQ(g_lastOuter, nullptr);

  // Init is not called: only its address is needed as the outer.
  Aggregator outer;
  ComPtr<IUnknown> inner;
  ASSERT_EQ(CoCreateInstance(kBuiltin, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, inner.ReleaseAndGetVoidAddressOf()),
            S_OK);
  EXPECT_EQ(g_lastOuter, &outer);  // the outer reaches the create function
  inner.Reset();
  outer.refs = 2;

  char self[PATH_MAX] = "";
  // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string key = "CLSID\\" + vs::com::GuidToString(kBuiltin);
  // The user's hive entry shows over the built-in one; the built-in values show where it has none.
  EXPECT_EQ(ReadClassesRootString(key + "\\InprocServer32", nullptr), missing);
  EXPECT_EQ(ReadClassesRootString(key + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(ReadClassesRootString(key, nullptr), "Test Built-in Class");

  // Has no hive entry, so every value read comes from the built-in registration, with the running
  // program as its server path.
  constexpr CLSID kSecond = {0x3F9C2A10, 0x7B4E, 0x4D21, {0x9A, 0x6C, 0x51, 0x0E, 0x2D, 0x88, 0x47, 0x31}};
  ASSERT_EQ(vs::com::RegisterBuiltinClass(kSecond, "Second", CreateBuiltin), S_OK);
  const std::string second = "CLSID\\" + vs::com::GuidToString(kSecond);
  EXPECT_EQ(ReadClassesRootString(second, nullptr), "Second");
  EXPECT_EQ(ReadClassesRootString(second + "\\InprocServer32", nullptr), self);
  EXPECT_EQ(ReadClassesRootString(second + "\\InprocServer32", "ThreadingModel"), "Both");

  // A second registration of the same id is refused and the first name stays.
  EXPECT_EQ(vs::com::RegisterBuiltinClass(kBuiltin, "Again", CreateBuiltin), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReadClassesRootString(key, nullptr), "Test Built-in Class");
  constexpr CLSID kThird = {0x3F9C2A10, 0x7B4E, 0x4D21, {0x9A, 0x6C, 0x51, 0x0E, 0x2D, 0x88, 0x47, 0x32}};
  EXPECT_EQ(vs::com::RegisterBuiltinClass(kThird, nullptr, CreateBuiltin), E_INVALIDARG);
  EXPECT_EQ(vs::com::RegisterBuiltinClass(kThird, "Third", nullptr), E_INVALIDARG);
  void* none = &none;
  // The refused registrations left nothing behind under this id.
  EXPECT_EQ(CoCreateInstance(kThird, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &none), REGDB_E_CLASSNOTREG);
}

}  // namespace
