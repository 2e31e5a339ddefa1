#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "com/activation.h"
#include "com/apartment.h"
#include "kernel/modules.h"

namespace {

// What a creation on this thread meets: REGDB_E_CLASSNOTREG when COM may be used (the class does not
// exist), CO_E_NOTINITIALIZED when it may not.
HRESULT Probe() {
  constexpr CLSID kNowhere = {0x51D0E7A2, 0x0C3B, 0x4F6E, {0xA1, 0x27, 0x90, 0x3C, 0x5E, 0x11, 0x08, 0x7D}};
  void* object = nullptr;
  return CoGetClassObject(kNowhere, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object);
}

template <typename F>
void OnNewThread(F body) {
  std::thread(body).join();
}

TEST(Apartment, InitialisationIsCountedPerThreadAndKeepsItsModel) {
  OnNewThread([] {
    EXPECT_EQ(Probe(), CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);  // not counted
    EXPECT_EQ(Probe(), REGDB_E_CLASSNOTREG);
    CoUninitialize();
    EXPECT_EQ(Probe(), REGDB_E_CLASSNOTREG);  // one call still to balance
    CoUninitialize();
    EXPECT_EQ(Probe(), CO_E_NOTINITIALIZED);
    CoUninitialize();  // unbalanced: nothing happens
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // a fresh start may change the model
    CoUninitialize();

    int reserved = 0;
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
    EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
    EXPECT_EQ(Probe(), CO_E_NOTINITIALIZED);
  });
}

TEST(Apartment, TheMultithreadedModelReachesEveryThread) {
  std::promise<void> initialised, release, done;
  std::thread holder([&] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    initialised.set_value();
    release.get_future().wait();
    CoUninitialize();
    done.set_value();
  });
  initialised.get_future().wait();
  OnNewThread([] { EXPECT_EQ(Probe(), REGDB_E_CLASSNOTREG); });
  release.set_value();
  done.get_future().wait();
  OnNewThread([] { EXPECT_EQ(Probe(), CO_E_NOTINITIALIZED); });
  holder.join();

  // A single-threaded initialisation stays with its thread, and a thread that ends uninitialises.
  OnNewThread([] { EXPECT_EQ(CoInitialize(nullptr), S_OK); });
  OnNewThread([] { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); });
  OnNewThread([] { EXPECT_EQ(Probe(), CO_E_NOTINITIALIZED); });
}

TEST(Apartment, FoundByNameInTheSystemLibrary) {
  HMODULE ole32 = GetModuleHandle("ole32.dll");
  ASSERT_NE(ole32, nullptr);
  using CoInitializeExProc = HRESULT (*)(LPVOID, DWORD);
  auto init = reinterpret_cast<CoInitializeExProc>(reinterpret_cast<void*>(GetProcAddress(ole32, "CoInitializeEx")));
  ASSERT_EQ(init, &CoInitializeEx);
  OnNewThread([init] {
    EXPECT_EQ(init(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_OK);
    EXPECT_EQ(Probe(), REGDB_E_CLASSNOTREG);
    CoUninitialize();
  });
}

}  // namespace
