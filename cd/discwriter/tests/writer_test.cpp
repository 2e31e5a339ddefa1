// The library's entry, its objects and versions, the kit session, contexts and drive selection.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "cd/discwriter/tests/writer_fixture.h"
#include "cd/pz_kit.h"
#include "kernel/modules.h"
#include "kernel/registry.h"

namespace {

using namespace discwriter::testing;
using discwriter::CreateDiscWriter;

// The test below indexes this array with loops that run to 5, its length, so an entry added here
// is covered only once those bounds grow with it. The index is also what a failed expectation
// prints.
const IID* const kVersions[] = {&IID_IDiscWriter1, &IID_IDiscWriter2, &IID_IDiscWriter3, &IID_IDiscWriter4,
                                &IID_IPzPassThrough};

// Goes through LoadLibraryA and GetProcAddress instead of the linked factory, so the exported name
// and the signature of the entry are tested along with the objects. Each of the five versions is
// asked for all five IIDs, its own and the four it must refuse.
TEST_F(WriterTest, TheExportGivesEachVersionWhichAnswersOnlyItsOwnIid) {
  HMODULE library = LoadLibraryA((vs::testing::ProgramDir() + "/VsDiscWriter.dll").c_str());
  ASSERT_NE(library, nullptr);
  auto create = reinterpret_cast<CreateDiscWriterProc>(
      reinterpret_cast<void*>(GetProcAddress(library, kCreateDiscWriterName)));
  ASSERT_NE(create, nullptr);
  for (int v = 0; v < 5; ++v) {
    IUnknown* object = nullptr;
    ASSERT_EQ(create(kVersions[v], reinterpret_cast<void**>(&object)), S_OK) << v;
    ASSERT_NE(object, nullptr);
    for (int other = 0; other < 5; ++other) {
      // Starts as a non-null marker: only then does the later comparison with nullptr prove that a
      // refused query cleared the pointer.
      void* answer = reinterpret_cast<void*>(1);
      const HRESULT hr = object->QueryInterface(*kVersions[other], &answer);
      if (other == v) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(answer, object);
        // The successful query took a second reference; giving it back must leave the one from
        // creation.
        EXPECT_EQ(object->Release(), 1u);
      } else {
        EXPECT_EQ(hr, static_cast<HRESULT>(0x80004002)) << v << " asked for " << other;
        EXPECT_EQ(answer, nullptr);
      }
    }
    // Even IUnknown is refused, contrary to the usual COM rule, so a caller has to name the exact
    // version it wants.
    void* unknown = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, &unknown), static_cast<HRESULT>(0x80004002));
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(object->Release(), 0u);
  }
  // The factory follows the same rule as QueryInterface: it refuses the IID and sets the output to
  // null.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(create(&IID_IUnknown, &none), static_cast<HRESULT>(0x80004002));
  EXPECT_EQ(none, nullptr);
  // Unloading comes after the last Release of every object, since their code lives in the library.
  FreeLibrary(library);
}

// The call in a requires expression is only checked for validity and never run, so the null and
// zero arguments serve overload matching alone.
template <typename T>
concept HasSlot67 = requires(T* w) { w->AddDirectoryEx(0, nullptr, nullptr); };
template <typename T>
concept HasSlot70 = requires(T* w) { w->SetAutoStrategy(0, nullptr, 0, 0, 0, nullptr, nullptr); };

// Everything here is decided at compile time: a slot moved into the wrong interface breaks the
// build, not the run.
TEST_F(WriterTest, EarlierVersionsAreTheLatestCutShort) {
  static_assert(!HasSlot67<IDiscWriter1> && HasSlot67<IDiscWriter2> && HasSlot67<IDiscWriter>);
  static_assert(!HasSlot70<IDiscWriter2> && HasSlot70<IDiscWriter>);
  static_assert(std::is_base_of_v<IDiscWriter2, IDiscWriter> && std::is_base_of_v<IDiscWriter1, IDiscWriter2>);
}

// Closing 2 while 1 and 3 stay open leaves a gap, which the next OpenContext must fill instead of
// handing out 4. Closing the same id twice gives 25, the code for an unknown context.
TEST_F(WriterTest, ContextsTakeTheSmallestFreeIdPerVersion) {
  Ref<IDiscWriter> writer(IID_IDiscWriter4);
  int32_t ids[3] = {};
  for (int32_t& id : ids) ASSERT_EQ(writer->OpenContext(&id), 0);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 3);
  EXPECT_EQ(writer->CloseContext(2), 0);
  int32_t again = 0;
  ASSERT_EQ(writer->OpenContext(&again), 0);
  EXPECT_EQ(again, 2);
  EXPECT_EQ(writer->CloseContext(2), 0);
  EXPECT_EQ(writer->CloseContext(2), 25);
  EXPECT_EQ(writer->OpenContext(nullptr), 4);

  // Another version knows none of them.
  Ref<IDiscWriter2> older(IID_IDiscWriter2);
  // Id 1 is still open in the version 4 object at this point, so the 25 proves that each version
  // keeps its own list. Numbering there starts again at 1.
  EXPECT_EQ(older->CloseContext(1), 25);
  int32_t first = 0;
  ASSERT_EQ(older->OpenContext(&first), 0);
  EXPECT_EQ(first, 1);
}

// References are counted per object while contexts are shared per version: the first object's
// Release gives 0 although the second lives on, and the context it opened stays usable.
TEST_F(WriterTest, ObjectsOfAVersionShareTheirListsUntilTheLastGoes) {
  auto* one = static_cast<IDiscWriter*>(nullptr);
  auto* two = static_cast<IDiscWriter*>(nullptr);
  ASSERT_EQ(CreateDiscWriter(&IID_IDiscWriter4, reinterpret_cast<void**>(&one)), S_OK);
  ASSERT_EQ(CreateDiscWriter(&IID_IDiscWriter4, reinterpret_cast<void**>(&two)), S_OK);
  int32_t id = 0;
  ASSERT_EQ(one->OpenContext(&id), 0);
  EXPECT_EQ(one->Release(), 0u);
  // The other object still sees the context.
  EXPECT_EQ(two->CloseContext(id), 0);
  // This context is left open on purpose. The Release that follows removes the version's last
  // object, and the fresh one must then answer 25 for the id.
  ASSERT_EQ(two->OpenContext(&id), 0);
  EXPECT_EQ(two->Release(), 0u);
  Ref<IDiscWriter> fresh(IID_IDiscWriter4);
  EXPECT_EQ(fresh->CloseContext(id), 25);
}

// A DriveId carries the drive letter in its low byte and the address above it: for the configured
// address 1, 3 the test expects 1 in bits 24 to 31 and 3 in bits 16 to 23. Calls write the full id
// back through the pointer.
TEST_F(WriterTest, InitializeScansTheRecordersAndDriveIdsSelectThem) {
  const char first = Recorder("first", "kit address = 1, 3, 0, 0\n");
  const char second = Recorder("second");
  Ref<IDiscWriter> writer(IID_IDiscWriter4);
  EXPECT_EQ(writer->Initialize(nullptr), 4);
  uint32_t version = 0;
  // Success is 1028 here, not 0, so a caller must not treat every nonzero answer as a failure.
  ASSERT_EQ(writer->Initialize(&version), 1028);
  // The version is packed as major in the top byte, minor in the next and patch in the lower 16
  // bits.
  EXPECT_EQ(version, (uint32_t{kPzVersionMajor} << 24) | (uint32_t{kPzVersionMinor} << 16) | kPzVersionPatch);

  int32_t ctx = 0;
  ASSERT_EQ(writer->OpenContext(&ctx), 0);
  DriveId drive = kCurrentDrive;
  int32_t medium = 0;
  char name[disc_writer::kNameBytes] = {};
  ASSERT_EQ(writer->GetDriveInfo(ctx, &drive, &medium, name, nullptr), 0);
  EXPECT_EQ(drive & 0xFF, first) << "a fresh context takes the first drive";
  EXPECT_EQ(static_cast<uint32_t>(drive) >> 24, 1u);
  EXPECT_EQ((drive >> 16) & 0xFF, 3);
  EXPECT_STREQ(name, "VSIM KIT first 2.00");

  // Pairs a valid letter with a false address byte of 0x7F, which the call must replace. The cast
  // to uint8_t keeps a negative char from spreading ones over the address bits.
  drive = static_cast<DriveId>(0x7F000000u | static_cast<uint8_t>(second));
  ASSERT_EQ(writer->GetReadyStatus(ctx, &drive), 14);
  EXPECT_EQ(drive & 0xFF, second) << "the letter wins over the address";
  EXPECT_NE(static_cast<uint32_t>(drive) >> 24, 0x7Fu);
  drive = kCurrentDrive;
  writer->GetReadyStatus(ctx, &drive);
  EXPECT_EQ(drive & 0xFF, second) << "the selection stays with the context";

  // With the letter byte left at zero, 0x01030000 can only be resolved by its address.
  drive = (1 << 24) | (3 << 16);
  ASSERT_EQ(writer->GetReadyStatus(ctx, &drive), 14);
  EXPECT_EQ(drive & 0xFF, first) << "by address, the letter written back";

  drive = 'Y';
  EXPECT_EQ(writer->GetReadyStatus(ctx, &drive), 26);
  drive = kCurrentDrive;
  // The context after the last open one is unknown, which is reported as 25 even though the drive
  // argument is valid.
  EXPECT_EQ(writer->GetReadyStatus(ctx + 1, &drive), 25);
  EXPECT_EQ(writer->GetReadyStatus(ctx, nullptr), 4);
  EXPECT_EQ(writer->Terminate(), 0);
}

// With no recorder added, Initialize still succeeds; the lack of drives shows only when one is
// selected, as 26 for both the current drive and a named letter.
TEST_F(WriterTest, WithoutDrivesEverySelectionFindsNone) {
  Ref<IDiscWriter> writer(IID_IDiscWriter4);
  uint32_t version = 0;
  ASSERT_EQ(writer->Initialize(&version), 1028);
  int32_t ctx = 0;
  ASSERT_EQ(writer->OpenContext(&ctx), 0);
  DriveId drive = kCurrentDrive;
  EXPECT_EQ(writer->GetReadyStatus(ctx, &drive), 26);
  drive = 'E';
  EXPECT_EQ(writer->GetReadyStatus(ctx, &drive), 26);
  EXPECT_EQ(writer->Terminate(), 0);
}

// Terminate answers 0 whether or not it ends the kit, so the kit itself is probed: PzInitialize
// gives a sequence error while it runs, and PzTerminate gives the same once it has ended. With two
// references the first Terminate must leave it running.
TEST_F(WriterTest, TerminateEndsTheKitOnlyThroughTheLastReference) {
  Recorder("only");
  Ref<IDiscWriter> writer(IID_IDiscWriter4);
  uint32_t version = 0;
  ASSERT_EQ(writer->Initialize(&version), 1028);
  writer->AddRef();
  EXPECT_EQ(writer->Terminate(), 0);
  char text[16];
  int32_t windows = 0;
  EXPECT_EQ(PzInitialize(11, text, &windows, nullptr, nullptr), PZ_SEQUENCE_ERROR) << "the kit still runs";
  writer->Release();
  EXPECT_EQ(writer->Terminate(), 0);
  EXPECT_EQ(PzTerminate(), PZ_SEQUENCE_ERROR) << "the kit was ended";
}

// Both versions initialise the same kit, and it may end only when the second of them terminates.
// The closing PzTerminate confirms that no use of it is left over.
TEST_F(WriterTest, TwoVersionsShareOneKit) {
  Recorder("shared");
  Ref<IDiscWriter> latest(IID_IDiscWriter4);
  Ref<IDiscWriter1> first(IID_IDiscWriter1);
  uint32_t version = 0;
  ASSERT_EQ(latest->Initialize(&version), 1028);
  ASSERT_EQ(first->Initialize(&version), 1028);
  EXPECT_EQ(latest->Terminate(), 0);
  int32_t ctx = 0;
  ASSERT_EQ(first->OpenContext(&ctx), 0);
  DriveId drive = kCurrentDrive;
  EXPECT_EQ(first->GetReadyStatus(ctx, &drive), 14) << "version 1's drives outlive version 4's end";
  EXPECT_EQ(first->Terminate(), 0);
  EXPECT_EQ(PzTerminate(), PZ_SEQUENCE_ERROR);
}

// The registry value is in place before Initialize. Lines logged with a null path must reach that
// file between Initialize and Terminate, and no longer afterwards.
TEST_F(WriterTest, LogPathOfTheMachineSwitchesTheCallLog) {
  Recorder("logged");
  const std::string log = vs::testing::TestPath("calls.log");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Velnor\\Common\\VsDiscWriter", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The length includes the terminating zero, as REG_SZ data requires.
  ASSERT_EQ(RegSetValueExA(key, "LogPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(log.c_str()),
                           static_cast<DWORD>(log.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
  Ref<IDiscWriter> writer(IID_IDiscWriter4);
  uint32_t version = 0;
  ASSERT_EQ(writer->Initialize(&version), 1028);
  PzLogLine(nullptr, "while started");
  EXPECT_EQ(writer->Terminate(), 0);
  PzLogLine(nullptr, "after the end");
  const std::string lines = vs::testing::ReadFile(log);
  EXPECT_NE(lines.find("while started"), std::string::npos);
  EXPECT_EQ(lines.find("after the end"), std::string::npos);
}

// The mask 0x2C7 has six bits set (0, 1, 2, 6, 7 and 9), and the list must hold six codes closed
// by -1. The best medium, 515, is neither the last nor the highest of them.
TEST_F(WriterTest, DriveInfoGivesTheBestMediumAndEveryCode) {
  Recorder("many", "", "0x2C7");
  Ref<IDiscWriter> writer(IID_IDiscWriter4);
  uint32_t version = 0;
  ASSERT_EQ(writer->Initialize(&version), 1028);
  int32_t ctx = 0;
  ASSERT_EQ(writer->OpenContext(&ctx), 0);
  DriveId drive = kCurrentDrive;
  int32_t medium = 0, ready = -1;
  ASSERT_EQ(writer->GetDriveInfo(ctx, &drive, &medium, nullptr, &ready), 0);
  EXPECT_EQ(medium, 515);
  EXPECT_EQ(ready, 0);
  // The word starts at -1 so that the 0 expected later must have been written by the call.
  int32_t codes[100] = {}, word = -1;
  ASSERT_EQ(writer->GetMediumTypes(ctx, &drive, codes, &word, 0, 0), 0);
  EXPECT_EQ(std::vector<int32_t>(codes, codes + 7), (std::vector<int32_t>{513, 514, 515, 517, 516, 528, -1}));
  EXPECT_EQ(word, 0);
  EXPECT_EQ(writer->GetMediumTypes(ctx, &drive, nullptr, &word, 0, 0), 4);
  // A rescan through the medium argument -2 finds the same drive again.
  medium = -2;
  ASSERT_EQ(writer->GetDriveInfo(ctx, &drive, &medium, nullptr, nullptr), 0);
  EXPECT_EQ(medium, 515);
  EXPECT_EQ(writer->Terminate(), 0);
}

// The mask 0x2041 sets bits 0, 6 and 13. Version 4 lists three codes for it, while version 3
// leaves out 533 and therefore also names 513 as the best medium.
TEST_F(WriterTest, OnlyTheLatestVersionKnowsDvdMinusRDualLayer) {
  Recorder("dual", "", "0x2041");
  Ref<IDiscWriter> latest(IID_IDiscWriter4);
  // The version 3 object is held through the latest interface type so that one loop serves both;
  // the loop must keep to slots that version 3 has as well.
  Ref<IDiscWriter> third(IID_IDiscWriter3);
  uint32_t version = 0;
  ASSERT_EQ(latest->Initialize(&version), 1028);
  ASSERT_EQ(third->Initialize(&version), 1028);
  for (auto* w : {latest.get(), third.get()}) {
    int32_t ctx = 0;
    ASSERT_EQ(w->OpenContext(&ctx), 0);
    DriveId drive = kCurrentDrive;
    int32_t medium = 0, codes[16] = {};
    ASSERT_EQ(w->GetDriveInfo(ctx, &drive, &medium, nullptr, nullptr), 0);
    ASSERT_EQ(w->GetMediumTypes(ctx, &drive, codes, nullptr, 0, 0), 0);
    if (w == latest.get()) {
      EXPECT_EQ(medium, 533);
      EXPECT_EQ(std::vector<int32_t>(codes, codes + 4), (std::vector<int32_t>{513, 517, 533, -1}));
    } else {
      EXPECT_EQ(medium, 513);
      EXPECT_EQ(std::vector<int32_t>(codes, codes + 3), (std::vector<int32_t>{513, 517, -1}));
    }
  }
  EXPECT_EQ(latest->Terminate(), 0);
  EXPECT_EQ(third->Terminate(), 0);
}

TEST_F(WriterTest, ReservedSlotsAnswerZero) {
  Ref<IDiscWriter> writer(IID_IDiscWriter4);
  EXPECT_EQ(writer->Reserved57(0), 0);
  EXPECT_EQ(writer->Reserved59(0, 1, 2, 3, 4, 5), 0);
  EXPECT_EQ(writer->Reserved62(0, 1, 2, 3, 4, 5, 6), 0);
  EXPECT_EQ(writer->Reserved66(0, 1, 2), 0);
}

// The pass-through returns the kit's own codes, so success is PZ_OK here and not the 1028 of the
// writer versions. Its unused slots answer a parameter error, where the writer's reserved slots
// answer 0.
TEST_F(WriterTest, PassThroughForwardsEachSlotToTheKit) {
  Recorder("direct");
  Ref<IPzPassThrough> pass(IID_IPzPassThrough);
  EXPECT_EQ(pass->Terminate(), PZ_SEQUENCE_ERROR) << "never initialised";
  EXPECT_EQ(pass->Unused70(), PZ_PARAMETER_ERROR);
  EXPECT_EQ(pass->Unused71(), PZ_PARAMETER_ERROR);
  char text[16] = {};
  int32_t windows = 0;
  ASSERT_EQ(pass->Initialize(11, text, &windows, nullptr, nullptr), PZ_OK);
  EXPECT_EQ(windows, kPzWindowsVersion);
  int32_t count = 0;
  char names[kPzDriveNamesBytes] = {};
  EXPECT_LE(pass->ScanDrives(&count, names), PZ_OK_LAYOUT_CHANGED);
  EXPECT_EQ(count, 1);
  uint32_t handle = 0;
  // With a single drive found, the start of the names buffer is that drive's name and can be
  // passed on as it is.
  ASSERT_EQ(pass->GetDriveHandle(names, &handle), PZ_OK);
  int32_t capabilities = 0;
  EXPECT_EQ(pass->DriveDescr(handle, nullptr, nullptr, nullptr, nullptr, &capabilities, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr),
            PZ_OK);
  // This is the 0x7 that Recorder sets by default, come through unchanged.
  EXPECT_EQ(capabilities, 7);
  char part[kPzMaxText] = {};
  // The first number becomes two digits and the second a letter: 1 and 2 turn "image" into
  // "image01b".
  EXPECT_EQ(pass->PartFileName(part, "image", 1, 2), PZ_OK);
  EXPECT_STREQ(part, "image01b");
  const std::string log = vs::testing::TestPath("pass.log");
  EXPECT_EQ(pass->LogLine(log.c_str(), "%s = %d", "value", 42), PZ_OK);
  EXPECT_NE(vs::testing::ReadFile(log).find("value = 42"), std::string::npos);
  // Its release leaves the kit and its handles alone.
  Ref<IPzPassThrough> other(IID_IPzPassThrough);
  // The test releases this object itself, so Forget must follow or the destructor would release it
  // again.
  other->Release();
  other.Forget();
  // The handle obtained before the other object went must still be answered for.
  EXPECT_EQ(pass->GetReadyStatus(handle), 21);
  EXPECT_EQ(pass->ReleaseDriveHandle(handle), PZ_OK);
  EXPECT_EQ(pass->Terminate(), PZ_OK);
}

}  // namespace
