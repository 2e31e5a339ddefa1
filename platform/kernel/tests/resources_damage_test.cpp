// Damaged resource sections and templates are refused, never read past their end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "kernel/elf_section.h"
#include "kernel/errors.h"
#include "kernel/resource_format.h"
#include "kernel/resource_section.h"
#include "kernel/resources.h"
#include "kernel/version.h"
#include "resource.h"
#include "resources_test_support.h"

using namespace vs::kernel;

namespace {

// Takes a good library apart just far enough to know where its resource structures lie, breaks one
// field at a time in a copy, and expects the resource readers to refuse it with a set error.
// LibraryImage supplies the file offsets, the two Put helpers overwrite fields in little-endian
// order, and WriteCopy saves the result, because the functions under test take a path. The last
// test works in memory instead, handing ever longer prefixes of good templates straight to their
// readers.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The test library's bytes, and where its resource block and the entries of interest lie in them.
struct LibraryImage {
  std::vector<uint8_t> bytes;
  // The offsets below count from the start of the file, so they stay valid in any copy of the
  // bytes.
  size_t block = 0;
  size_t blockSize = 0;
  // Zero means not found; the file starts with its ELF header, so no entry can lie there.
  size_t namedTypeEntry = 0;  // offset of an entry whose type is a name
  size_t versionData = 0;     // offset of the version resource's data

  // Uses EXPECT because the fatal ASSERT macros return from the function, which a constructor does
  // not allow.
  LibraryImage() {
    bytes = vs::testing::ReadBytes(vs::testing::ResourceLibraryPath());
    std::span<const BYTE> section;
    EXPECT_TRUE(FindElfSection(bytes, rsrc::kSectionName, section));
    // The section is a view into bytes, so the pointer difference is its file offset. This holds
    // only while bytes is not reallocated.
    block = static_cast<size_t>(section.data() - bytes.data());
    blockSize = section.size();
    ResourceSection parsed;
    EXPECT_TRUE(ResourceSection::Parse(section, parsed));
    for (const auto& e : parsed.Entries()) {
      size_t record = static_cast<size_t>(e.record - bytes.data());
      // Keeps the first entry with a named type; the later ones are ignored.
      if (e.type.named && !namedTypeEntry) namedTypeEntry = record;
      if (!e.type.named && e.type.id == rsrc::kTypeVersion) versionData = static_cast<size_t>(e.data.data() - bytes.data());
    }
    EXPECT_NE(namedTypeEntry, 0u);
    EXPECT_NE(versionData, 0u);
  }
};

std::string WriteCopy(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = vs::testing::TestPath(name);
  vs::testing::WriteFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

}  // namespace

TEST(ResourceDamage, DamagedSectionOrHeadersAreRefused) {
  LibraryImage image;
  // The entry table directly follows the block header, so the field offsets in the cases below
  // count from here.
  size_t firstEntry = image.block + rsrc::kBlockHeaderSize;
  struct Case {
    const char* what;
    // Receives the copy to break, as a vector rather than a span so that a case can also shorten
    // it. The offsets still come from the intact image.
    std::function<void(std::vector<uint8_t>&)> damage;
    // Damage inside the resource block reports missing resource data, while damage to the ELF
    // structure around it reports a bad executable format.
    DWORD error;
  } cases[] = {
      {"magic", [&](auto& b) { b[image.block] ^= 0xFF; }, ERROR_RESOURCE_DATA_NOT_FOUND},
      {"format version", [&](auto& b) { PutU16(b, image.block + 4, 99); }, ERROR_RESOURCE_DATA_NOT_FOUND},
      {"block size past the section", [&](auto& b) { PutU32(b, image.block + 8, static_cast<uint32_t>(image.blockSize + 1)); },
       ERROR_RESOURCE_DATA_NOT_FOUND},
      {"entry count", [&](auto& b) { PutU32(b, image.block + 12, 0x7FFFFFFF); }, ERROR_RESOURCE_DATA_NOT_FOUND},
      {"data offset", [&](auto& b) { PutU32(b, firstEntry + 12, static_cast<uint32_t>(image.blockSize)); },
       ERROR_RESOURCE_DATA_NOT_FOUND},
      {"data size", [&](auto& b) { PutU32(b, firstEntry + 16, 0xFFFFFFF0u); }, ERROR_RESOURCE_DATA_NOT_FOUND},
      {"name offset", [&](auto& b) { PutU32(b, image.namedTypeEntry, rsrc::kNamedKey | 0x7FFFFFF0u); },
       ERROR_RESOURCE_DATA_NOT_FOUND},
      {"name without its end", [&](auto& b) {
         PutU32(b, image.namedTypeEntry, rsrc::kNamedKey | static_cast<uint32_t>(image.blockSize - 1));
         // The name now starts at the last byte of the block, and that byte is no terminator, so a
         // search for the end of the name runs into the end of the block.
         b[image.block + image.blockSize - 1] = 'X';
       }, ERROR_RESOURCE_DATA_NOT_FOUND},
      {"section table past the file", [&](auto& b) { PutU32(b, 0x28, static_cast<uint32_t>(b.size())); }, ERROR_BAD_EXE_FORMAT},
      {"section name table index", [&](auto& b) { PutU16(b, 0x3E, 0xFFF0); }, ERROR_BAD_EXE_FORMAT},
      {"section header size", [&](auto& b) { PutU16(b, 0x3A, 12); }, ERROR_BAD_EXE_FORMAT},
      {"cut file", [&](auto& b) { b.resize(b.size() / 2); }, ERROR_BAD_EXE_FORMAT},
      {"not 64-bit", [&](auto& b) { b[4] = 1; }, ERROR_BAD_EXE_FORMAT},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the intact bytes, so exactly one fault is present at a time.
    std::vector<uint8_t> bytes = image.bytes;
    c.damage(bytes);
    // A new file name for each case keeps it from meeting the file of an earlier one.
    std::string path = WriteCopy("damaged" + std::to_string(n++) + ".so", bytes);
    std::span<const BYTE> data;
    // Clears the code left by the previous case, which could otherwise satisfy the check below.
    SetLastError(0);
    EXPECT_FALSE(FindResourceDataInFile(path, RT_RCDATA, MAKEINTRESOURCE(IDR_BLOB), 0, data));
    EXPECT_EQ(GetLastError(), c.error);
    char text[16];
    EXPECT_EQ(LoadStringFromFile(path, IDS_GREETING, text, sizeof text), 0);
    EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(ResourceDamage, DamagedVersionTreeIsRefused) {
  LibraryImage image;
  struct Case {
    const char* what;
    // Counted from the start of the version data, not of the file; image.versionData is added when
    // the field is patched.
    size_t at;
    uint32_t value;
  } cases[] = {
      {"root length", 0, 0x7FFFFFFF},
      {"root length below its header", 0, 4},
      {"value length", 4, 0x10000},
      // The first child starts after the root's header, key and fixed information.
      {"child length", rsrc::kVersionNodeHeaderSize + 16 + rsrc::kFixedFileInfoSize, 0xFFFF},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = image.bytes;
    // Replaces a whole four-byte field: 0x7FFFFFFF at offset 0 leaves the bytes FF FF FF 7F there.
    PutU32(bytes, image.versionData + c.at, c.value);
    std::string path = WriteCopy("version" + std::to_string(n++) + ".so", bytes);
    EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), nullptr), 0u);
    // The section itself is intact here, so the refusal has to come from checking the version
    // tree.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  }
}

// Every cut of a template is refused by its reader, which must stay inside what it was given.
TEST(ResourceDamage, CutTemplatesAreRefused) {
  std::string library = vs::testing::ResourceLibraryPath();
  // Returns a copy of the resource, so each case owns its bytes and does not depend on the
  // lifetime of the span.
  auto find = [&](LPCSTR type, int id) {
    std::span<const BYTE> data;
    EXPECT_TRUE(FindResourceDataInFile(library, type, MAKEINTRESOURCE(id), 0, data));
    return vs::testing::ToVector(data);
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    // Parses into a fresh local result on every call and reports only success, so nothing carries
    // over from one cut to the next.
    std::function<bool(std::span<const BYTE>)> read;
  } cases[] = {
      {"dialog", find(RT_DIALOG, IDD_SETTINGS), [](auto s) { rsrc::DialogTemplate d; return rsrc::ReadDialogTemplate(s, d); }},
      {"menu", find(RT_MENU, IDR_MAIN_MENU), [](auto s) { rsrc::MenuTemplate m; return rsrc::ReadMenuTemplate(s, m); }},
      {"menuex", find(RT_MENU, IDR_CONTEXT_MENU), [](auto s) { rsrc::MenuTemplate m; return rsrc::ReadMenuTemplate(s, m); }},
      {"accelerators", find(RT_ACCELERATOR, IDR_ACCELERATORS),
       [](auto s) { std::vector<rsrc::AccelEntry> e; return rsrc::ReadAcceleratorTable(s, e); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole template must be readable first; otherwise the refusals below would prove nothing
    // about the cuts.
    ASSERT_TRUE(c.read(c.data));
    // Starts with empty input and stops one byte short of the full size: 100 bytes would give cuts
    // of 0 to 99.
    for (size_t cut = 0; cut < c.data.size(); ++cut) {
      // A heap copy of exactly `cut` bytes, so a read past it is a read past an allocation.
      std::vector<uint8_t> prefix(c.data.begin(), c.data.begin() + static_cast<long>(cut));
      EXPECT_FALSE(c.read(prefix)) << "cut at " << cut;
    }
  }
  // A string bundle cut anywhere answers only the strings it still holds whole.
  std::span<const BYTE> bundle;
  // Bundle 1 holds the string ids 0 to 15, each in the slot of the same number.
  ASSERT_TRUE(FindResourceDataInFile(library, RT_STRING, MAKEINTRESOURCE(1), 0, bundle));
  std::string_view text;
  for (size_t cut = 0; cut < bundle.size(); ++cut) {
    std::vector<uint8_t> prefix(bundle.begin(), bundle.begin() + static_cast<long>(cut));
    // Slot 15 is the last of the sixteen, so even a cut of a single byte takes away part of it and
    // the lookup must fail.
    EXPECT_FALSE(rsrc::ReadStringFromBundle(prefix, 15, text)) << "cut at " << cut;
  }
}
