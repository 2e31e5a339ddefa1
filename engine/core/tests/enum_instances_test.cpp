// The list of stream instances: cursor, values, clones, data checks and creating instances.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com/com_ptr.h"
#include "engine/core/enum_stream_instance.h"
#include "engine/core/stream_instance_mgr.h"
#include "engine/core/stream_interfaces.h"
#include "testing/test_support.h"

namespace {

using vs::com::ComPtr;

// Exercises the stream instance list together with the manager that creates the instances. Each
// test gets a new list object and fills it with instances built over small files, then walks it
// with Reset and Next. The list has one cursor, which Next advances and a clone takes over, so
// most walks need a Reset after the entries are added. Each entry carries a number that Next hands
// back beside the instance, and the tests use it to tell entries apart.
class InstanceList : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests use both pointers
    // without checking them.
    ASSERT_EQ(CreateEnumStreamInstance(list_.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(GetStreamInstanceMgr(manager_.ReleaseAndGetAddressOf()), S_OK);
  }

  // An instance of a fresh source whose data file holds `bytes`.
  ComPtr<IStreamInstance> Instance(const std::string& name, size_t bytes) {
    const std::string path = vs::testing::TestPath(name);
    // With zero bytes the file exists but is empty, which AnyHasData does not count as data.
    vs::testing::WriteFile(path, std::string(bytes, 'a'));
    StreamInstanceKey key{};
    std::strncpy(key.path, path.c_str(), MAX_PATH - 1);
    key.channels = 2;
    key.bitsPerSample = 16;
    key.sampleRate = 44100;
    ComPtr<IStreamInstance> instance;
    // The ASSERT macros return without a value and so cannot be used in a function that returns
    // one; a failure here is recorded and the function goes on.
    EXPECT_EQ(manager_->CreateInstance(&key, instance.ReleaseAndGetAddressOf()), S_OK);
    // Recorded audio: the key's path is the data file.
    EXPECT_EQ(instance->SetFiles(path.c_str(), path.c_str()), S_OK);
    return instance;
  }

  ComPtr<IEnumStreamInstance> list_;
  ComPtr<IStreamInstanceMgr> manager_;
};

TEST_F(InstanceList, CursorWalksEntriesInOrderAndAddDoesNotMoveIt) {
  ComPtr<IStreamInstance> out;
  DWORD value = 99;
  EXPECT_EQ(list_->Next(out.ReleaseAndGetAddressOf(), &value), S_FALSE);
  // Next leaves the caller's number alone when it has no entry to give.
  EXPECT_EQ(value, 99u);
  ComPtr<IStreamInstance> a = Instance("a.raw", 0), b = Instance("b.raw", 0), c = Instance("c.raw", 0);
  ASSERT_EQ(list_->Add(a.Get(), 1), S_OK);
  ASSERT_EQ(list_->Add(b.Get(), 2), S_OK);
  EXPECT_EQ(list_->Next(out.ReleaseAndGetAddressOf(), &value), S_FALSE);  // still at the end
  ASSERT_EQ(list_->Reset(), S_OK);
  ASSERT_EQ(list_->Next(out.ReleaseAndGetAddressOf(), &value), S_OK);
  EXPECT_EQ(out.Get(), a.Get());
  EXPECT_EQ(value, 1u);
  // After the first Next the cursor stands at b, so an entry appended behind b still lies ahead of
  // it.
  ASSERT_EQ(list_->Add(c.Get(), 3), S_OK);  // reached by the walk under way
  ASSERT_EQ(list_->Next(out.ReleaseAndGetAddressOf(), &value), S_OK);
  EXPECT_EQ(value, 2u);
  ASSERT_EQ(list_->Next(out.ReleaseAndGetAddressOf(), &value), S_OK);
  EXPECT_EQ(out.Get(), c.Get());
  EXPECT_EQ(list_->Next(out.ReleaseAndGetAddressOf(), nullptr), S_FALSE);
}

TEST_F(InstanceList, ItemWithoutTheInterfaceFailsAndTheCursorMovesOn) {
  ComPtr<IStreamInstance> a = Instance("a.raw", 0);
  ComPtr<IUnknown> manager;
  // The manager serves as a real COM object that is not a stream instance. Add takes it, and the
  // mismatch shows only when Next asks for the interface.
  ASSERT_EQ(manager_->QueryInterface(IID_IUnknown, manager.ReleaseAndGetVoidAddressOf()), S_OK);
  list_->Add(manager.Get(), 5);
  list_->Add(a.Get(), 6);
  list_->Reset();
  ComPtr<IStreamInstance> out;
  DWORD value = 0;
  EXPECT_EQ(list_->Next(out.ReleaseAndGetAddressOf(), &value), E_NOINTERFACE);
  // If the cursor stayed on the failing entry, a walk could never get past it.
  ASSERT_EQ(list_->Next(out.ReleaseAndGetAddressOf(), &value), S_OK);
  EXPECT_EQ(value, 6u);
}

TEST_F(InstanceList, CloneCopiesItemsAndValues) {
  ComPtr<IStreamInstance> a = Instance("a.raw", 0), b = Instance("b.raw", 0);
  list_->Add(a.Get(), 10);
  list_->Add(b.Get(), 20);
  ComPtr<IEnumStreamInstance> copy;
  // The clone takes over the cursor as well as the entries. Both lists therefore stand at their
  // end, and the copy needs its own Reset before it yields anything.
  ASSERT_EQ(list_->Clone(copy.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IStreamInstance> out;
  DWORD value = 0;
  EXPECT_EQ(list_->Next(out.ReleaseAndGetAddressOf(), &value), S_FALSE);  // left at its end
  EXPECT_EQ(copy->Next(out.ReleaseAndGetAddressOf(), &value), S_FALSE);   // so is the copy
  copy->Reset();
  ASSERT_EQ(copy->Next(out.ReleaseAndGetAddressOf(), &value), S_OK);
  // The copy refers to the same instance objects and does not duplicate them.
  EXPECT_EQ(out.Get(), a.Get());
  EXPECT_EQ(value, 10u);
  ASSERT_EQ(copy->Next(out.ReleaseAndGetAddressOf(), &value), S_OK);
  EXPECT_EQ(out.Get(), b.Get());
  EXPECT_EQ(value, 20u);
  ASSERT_EQ(list_->Clear(), S_OK);
  list_->Reset();
  EXPECT_EQ(list_->Next(out.ReleaseAndGetAddressOf(), &value), S_FALSE);
}

TEST_F(InstanceList, AnyHasDataLooksForANonEmptyDataFile) {
  EXPECT_EQ(list_->AnyHasData(), S_FALSE);
  ComPtr<IStreamInstance> empty = Instance("empty.raw", 0), full = Instance("full.raw", 8);
  list_->Add(empty.Get(), 0);
  // S_FALSE is a success code, so callers have to compare with S_OK; SUCCEEDED would be true for
  // both answers.
  EXPECT_EQ(list_->AnyHasData(), S_FALSE);
  list_->Add(full.Get(), 0);
  EXPECT_EQ(list_->AnyHasData(), S_OK);
}

TEST_F(InstanceList, AddNewCreatesOnceAndKeepsTheFirstFiles) {
  const std::string source = vs::testing::TestPath("song.wav");
  vs::testing::WriteFile(source, "RIFF");
  const std::string data = vs::testing::TestPath("data.raw");
  const std::string peak = vs::testing::TestPath("peak.raw");
  StreamInstanceKey key{};
  std::strncpy(key.path, source.c_str(), MAX_PATH - 1);
  key.channels = 1;
  key.bitsPerSample = 16;
  key.sampleRate = 22050;
  ASSERT_EQ(list_->AddNew(&key, data.c_str(), peak.c_str(), 4), S_OK);
  // The same key finds the existing instance, so the file names given here are ignored. The list
  // still gains a second entry, with its own number 5.
  ASSERT_EQ(list_->AddNew(&key, "other", "other", 5), S_OK);
  list_->Reset();
  ComPtr<IStreamInstance> first, second;
  DWORD value = 0;
  ASSERT_EQ(list_->Next(first.ReleaseAndGetAddressOf(), &value), S_OK);
  EXPECT_EQ(value, 4u);
  ASSERT_EQ(list_->Next(second.ReleaseAndGetAddressOf(), &value), S_OK);
  EXPECT_EQ(first.Get(), second.Get());
  char name[MAX_PATH] = {};
  second->GetDataFileName(name, MAX_PATH - 1);
  EXPECT_EQ(std::string(name), data);

  StreamInstanceKey missing = key;
  // strncpy fills the rest of the field with zeros, so nothing of the copied source path remains
  // behind the new name.
  std::strncpy(missing.path, vs::testing::TestPath("gone.wav").c_str(), MAX_PATH - 1);
  // The missing source file alone causes the failure, since the data and peak names are the ones
  // accepted above.
  EXPECT_EQ(list_->AddNew(&missing, data.c_str(), peak.c_str(), 0), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

}  // namespace
