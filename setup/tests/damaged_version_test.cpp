// Version resources of damaged files: a cut copy and one whose resource section is overwritten keep
// the target as it is, and nothing reads outside the file.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <string>

#include "setup_test_support.h"

namespace {

using vs::setup::testing::Export;
using vs::setup::testing::PlaceCopy;
using vs::testing::ReadFile;
using vs::testing::TestPath;

using ReplaceFn = int (*)(const char*, const char*);

// The file offset and size of the section named `name`, from the ELF section headers.
std::pair<std::size_t, std::size_t> SectionOf(const std::string& bytes, const char* name) {
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  auto section = [&](int i) {
    Elf64_Shdr s;
    std::memcpy(&s, bytes.data() + header.e_shoff + i * header.e_shentsize, sizeof s);
    return s;
  };
  const Elf64_Shdr names = section(header.e_shstrndx);
  for (int i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr s = section(i);
    if (std::strcmp(bytes.data() + names.sh_offset + s.sh_name, name) == 0) return {s.sh_offset, s.sh_size};
  }
  return {0, 0};
}

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(SetupDamagedVersions, CutAndDamagedResourcesKeepTheTarget) {
  const std::string whole = ReadFile(vs::setup::testing::TestLibrary("VsSetupSharedV2"));
  const auto [offset, size] = SectionOf(whole, "vs_rsrc");
  ASSERT_GT(size, 32u);

  std::string damaged = whole;
  for (std::size_t i = offset + 8; i < offset + size; i += 7) damaged[i] = static_cast<char>(0xFF);
  std::string sizes = whole;  // every length field of the tree claims more than the section holds
  for (std::size_t i = offset; i + 2 <= offset + size; i += 2) sizes[i + 1] = static_cast<char>(0x7F);
  const std::string files[] = {whole.substr(0, offset + size / 2), whole.substr(0, 64), damaged, sizes};

  int row = 0;
  for (const std::string& bytes : files) {
    // Fresh names per row: the layer keeps what it read of a file while its identity, size and time stay.
    const std::string target = TestPath("target" + std::to_string(row) + ".so");
    const std::string source = TestPath("source" + std::to_string(row++) + ".so");
    // The damaged copy as the newer source, then as the target.
    PlaceCopy("VsSetupSharedV1", target, 1000000000);
    Write(source, bytes);
    EXPECT_EQ(Export<ReplaceFn>("VsSetupTools.so", "ConfirmAndReplaceFile")(source.c_str(), target.c_str()), 0);
    EXPECT_TRUE(ReadFile(target) == ReadFile(vs::setup::testing::TestLibrary("VsSetupSharedV1")));

    Write(target, bytes);
    PlaceCopy("VsSetupSharedV2", source, 2000000000);
    EXPECT_EQ(Export<ReplaceFn>("VsSetupTools.so", "ConfirmAndReplaceFile")(source.c_str(), target.c_str()), 0);
    EXPECT_TRUE(ReadFile(target) == bytes);
  }
}

}  // namespace
