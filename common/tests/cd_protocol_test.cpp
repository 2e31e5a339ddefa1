/*
 * Pins the binary contract of the CD ripping interfaces: where virtual methods sit in their
 * tables, how class tags are laid out in 64 bits, and which module descriptors are accepted. The
 * slot checks create no object; they decode pointers to members, so they depend on the C++ ABI of
 * the build. Inserting or reordering a virtual method shifts the slots after it and fails here,
 * even though the code would still compile.
 */
#include "common/cd/cd_module.h"
#include "common/cd/cd_rip.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The vtable slot a pointer to a virtual member names (the Itanium C++ ABI stores 1 + byte offset).
template <typename Member>
long SlotOf(Member member) {
  struct Raw {
    uintptr_t ptr;
    ptrdiff_t adjustment;
  } raw;
  // A member pointer must be exactly these two words, or the copy below would read something else.
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(&raw, &member, sizeof(raw));
  // An odd word marks a virtual method. With 8-byte pointers slot 5 lies at offset 40 and is
  // stored as 41, and (41 - 1) / 8 gives 5 again. An even word is a plain function address and
  // gives -1, which matches no expected slot.
  return (raw.ptr & 1) ? static_cast<long>((raw.ptr - 1) / sizeof(void*)) : -1;
}

TEST(CdProtocol, SlotsKeepTheirPositions) {
  // Slots 0 to 4 belong to the shared base, so the module, drive and text interfaces each continue
  // at 5.
  EXPECT_EQ(SlotOf(&CdRipObject::AddRef), 0);
  EXPECT_EQ(SlotOf(&CdRipObject::Release), 1);
  EXPECT_EQ(SlotOf(&CdRipObject::QueryInterface), 2);
  EXPECT_EQ(SlotOf(&CdRipObject::GetTag), 3);
  EXPECT_EQ(SlotOf(&CdRipObject::Destroy), 4);

  EXPECT_EQ(SlotOf(&CdRipModule::EnumerateDrives), 5);
  EXPECT_EQ(SlotOf(&CdRipModule::GetDriveCount), 6);
  EXPECT_EQ(SlotOf(&CdRipModule::GetDriveAt), 7);
  EXPECT_EQ(SlotOf(&CdRipModule::FindDriveByLetter), 8);
  EXPECT_EQ(SlotOf(&CdRipModule::LockDrives), 9);
  EXPECT_EQ(SlotOf(&CdRipModule::UnlockDrives), 10);
  EXPECT_EQ(SlotOf(&CdRipModule::GetLockedAppName), 11);

  EXPECT_EQ(SlotOf(&CdRipDrive::Inquiry), 5);
  EXPECT_EQ(SlotOf(&CdRipDrive::ReadAudio), 6);
  EXPECT_EQ(SlotOf(&CdRipDrive::ReadToc), 7);
  EXPECT_EQ(SlotOf(&CdRipDrive::GetTrackReadParameter), 8);
  EXPECT_EQ(SlotOf(&CdRipDrive::SetBlockDescriptor), 9);
  EXPECT_EQ(SlotOf(&CdRipDrive::GetBlockSize), 10);
  EXPECT_EQ(SlotOf(&CdRipDrive::SetReadSpeed), 11);
  EXPECT_EQ(SlotOf(&CdRipDrive::ReadCdText), 12);
  EXPECT_EQ(SlotOf(&CdRipDrive::TestUnitReady), 13);
  EXPECT_EQ(SlotOf(&CdRipDrive::GetMciDiscLength), 14);
  EXPECT_EQ(SlotOf(&CdRipDrive::FindCdTextLanguages), 15);
  EXPECT_EQ(SlotOf(&CdRipDrive::RawReadSectors), 16);
  EXPECT_EQ(SlotOf(&CdRipDrive::PassThroughReadCd), 17);
  EXPECT_EQ(SlotOf(&CdRipDrive::GetCapabilities), 18);
  EXPECT_EQ(SlotOf(&CdRipDrive::ModeSense10), 19);
  EXPECT_EQ(SlotOf(&CdRipDrive::ModeSense6), 20);
  EXPECT_EQ(SlotOf(&CdRipDrive::ModeSelect6), 21);
  EXPECT_EQ(SlotOf(&CdRipDrive::SetCdSpeed), 22);

  EXPECT_EQ(SlotOf(&CdRipText::GetBlockCount), 5);
  EXPECT_EQ(SlotOf(&CdRipText::GetTrackCount), 6);
  EXPECT_EQ(SlotOf(&CdRipText::GetTitle), 7);
  EXPECT_EQ(SlotOf(&CdRipText::GetPerformer), 8);
  EXPECT_EQ(SlotOf(&CdRipText::GetWriter), 9);
  EXPECT_EQ(SlotOf(&CdRipText::GetComposer), 10);
  EXPECT_EQ(SlotOf(&CdRipText::GetArranger), 11);
  EXPECT_EQ(SlotOf(&CdRipText::GetLanguageCode), 12);
  EXPECT_EQ(SlotOf(&CdRipText::GetCharacterWidth), 13);

  // The host interface has its own table and does not start with the five shared operations.
  EXPECT_EQ(SlotOf(&ModuleHost::RegisterModule), 1);
}

TEST(CdProtocol, TagsAreLowWordFirst) {
  // The first character is the lowest byte: 'V' 0x56, 'S' 0x53, 'C' 0x43, 'D' 0x44 read as
  // 0x44435356.
  EXPECT_EQ(static_cast<uint32_t>(kCdRipModuleTag), 0x44435356u);  // "VSCD"
  EXPECT_EQ(static_cast<uint32_t>(kCdRipModuleTag >> 32), 0x20504952u);  // "RIP "
  EXPECT_EQ(static_cast<uint32_t>(kCdRipDriveTag), 0x49524C56u);  // "VLRI"
  EXPECT_EQ(static_cast<uint32_t>(kCdRipTextTag >> 32), 0x54584554u);  // "TEXT"
}

int32_t Create(void** out) {
  *out = nullptr;
  return 0;
}
int32_t Shutdown() { return 0; }

TEST(CdProtocol, HostsAcceptOnlyAWholeDescriptor) {
  ModuleDescriptor good{sizeof(ModuleDescriptor), 100, Create, Shutdown, "x"};
  EXPECT_TRUE(IsUsableModuleDescriptor(&good));
  struct Case {
    const char* what;
    void (*spoil)(ModuleDescriptor&);
  } cases[] = {
      {"116-byte size", [](ModuleDescriptor& d) { d.size = 116; }},
      {"version 101", [](ModuleDescriptor& d) { d.version = 101; }},
      {"no create", [](ModuleDescriptor& d) { d.create = nullptr; }},
      {"no shutdown", [](ModuleDescriptor& d) { d.shutdown = nullptr; }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case leaves one spoiled field, so a refusal can only come from that
    // field.
    ModuleDescriptor bad = good;
    c.spoil(bad);
    EXPECT_FALSE(IsUsableModuleDescriptor(&bad)) << c.what;
  }
  EXPECT_FALSE(IsUsableModuleDescriptor(nullptr));
}

}  // namespace
