// The library's exports: the manager singleton, lists, and the start-up count.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "com/com_ptr.h"
#include "engine/core/engine_exports.h"

namespace {

using vs::com::ComPtr;

TEST(EngineExports, ManagerAndListsComeWithOneReference) {
  EXPECT_EQ(VnGetStreamInstanceMgr(nullptr), E_POINTER);
  ComPtr<IStreamInstanceMgr> a, b;
  ASSERT_EQ(VnGetStreamInstanceMgr(a.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(VnGetStreamInstanceMgr(b.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(a.Get(), b.Get());
  ComPtr<IStreamInstanceStore> store;
  ASSERT_EQ(a.As(&store), S_OK);
  store.Reset();
  b.Reset();
  EXPECT_EQ(a->AddRef(), 2u);  // ours plus the one just taken
  a->Release();

  IEnumStreamInstance* list = nullptr;
  ASSERT_EQ(VnCreateEnumStreamInstance(&list), S_OK);
  EXPECT_EQ(list->Release(), 0u);
  // The manager outlives the list only by our reference; after the last one a new one is made.
  a.Reset();
  ASSERT_EQ(VnGetStreamInstanceMgr(a.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(a->AddRef(), 2u);
  a->Release();
}

TEST(EngineExports, MixingBufferComesWithOneReference) {
  IMixingBuffer* buffer = nullptr;
  ASSERT_EQ(VnCreateMixingBuffer(&buffer), S_OK);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(buffer->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(buffer->Release(), 0u);
}

TEST(EngineExports, StartAndStopAlwaysSucceed) {
  EXPECT_EQ(VnMtUninitialize(), 0);  // unmatched: the count stays at 0
  EXPECT_EQ(VnMtInitialize(reinterpret_cast<HWND>(0x10)), 0);
  EXPECT_EQ(VnMtInitialize(reinterpret_cast<HWND>(0x20)), 0);
  EXPECT_EQ(VnMtUninitialize(), 0);
  EXPECT_EQ(VnMtUninitialize(), 0);
}

TEST(EngineExports, OnlyTheEntriesAreVisible) {
  void* self = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(self, nullptr);
  EXPECT_NE(dlsym(self, "VnGetStreamInstanceMgr"), nullptr);
  EXPECT_NE(dlsym(self, "VnCreateMixingBuffer"), nullptr);
  EXPECT_EQ(dlsym(self, "_Z20GetStreamInstanceMgrPP18IStreamInstanceMgr"), nullptr);
  dlclose(self);
}

}  // namespace
