/*
 * Tests the resource script compiler by writing scripts to the test folder, compiling them to a
 * block and reading that block back through ResourceSection, so compiler and reader are checked
 * against each other. Error cases compare the whole message, with its file and line. The last test
 * runs the command-line tool as a child process and looks at its exit status, generated source and
 * dependency file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "compiler.h"
#include "kernel/resource_format.h"
#include "kernel/resource_section.h"
#include "testing/test_support.h"

using vs::kernel::ResourceId;
using vs::kernel::ResourceSection;
namespace rsrc = vs::kernel::rsrc;

namespace {

// Compiles `script` (written as main.rc in the test folder, beside any `files`); returns the error.
std::string Compile(const std::string& script, std::vector<uint8_t>& block,
                    const std::vector<std::pair<std::string, std::string>>& files = {}) {
  // The extra files must exist before the script is compiled, since it may include or load them by
  // name.
  for (const auto& [name, text] : files) vs::testing::WriteFile(vs::testing::TestPath(name), text);
  std::string path = vs::testing::TestPath("main.rc");
  vs::testing::WriteFile(path, script);
  std::string error;
  // An empty result means success, so callers compare with \"\" and a failure prints the
  // compiler's own message.
  if (!vs::rc::CompileToBlock(path, {}, block, error)) return error;
  return {};
}

// The string `id` of a compiled block, or "<none>".
std::string StringOf(const std::vector<uint8_t>& block, uint16_t id) {
  ResourceSection section;
  // A block that cannot be parsed gives a different word from an absent string, so a failed
  // expectation shows which of the two happened.
  if (!ResourceSection::Parse(block, section)) return "<damaged>";
  const ResourceSection::Entry* entry;
  // Strings are stored in bundles of 16 under resource type 6, numbered from 1. Id 5 is slot 5 of
  // bundle 0 + 1 = 1, while id 17 would be slot 1 of bundle 2.
  if (!section.Find({false, 6, {}}, {false, static_cast<uint16_t>(id / 16 + 1), {}}, 0, entry)) return "<none>";
  std::string_view text;
  // An unused slot of an existing bundle reads as an empty string, so it counts as missing too.
  if (!rsrc::ReadStringFromBundle(entry->data, id % 16, text) || text.empty()) return "<none>";
  return std::string(text);
}

}  // namespace

// One script covers the conditional branches, an included header shared with C++ code, macro
// expansion in string ids and the string escapes. Branches that must not be taken hold a different
// text for the same id, so a wrong choice shows up in the value read back.
TEST(RcPreprocessor, ConditionsDefinesAndHeaders) {
  const char* header =
      "#pragma once\n"
      "#include <cstdint>\n"           // system headers of shared code are not searched for
      "#define IDS_A 1\n"
      "#define IDS_B (IDS_A + 1)\n"
      "#define MAKE(x) x\n"           // function-like macros of a shared header are skipped
      "int Declared(char c = '\"');\n"  // code in a header is not script
      "#define LEVEL 3\n";
  const char* script =
      "#include\"ids.h\"\n"
      "/* a block comment\n"
      "   over lines */\n"
      "STRINGTABLE BEGIN\n"
      "#if LEVEL > 2 && defined(IDS_A)\n"
      "  IDS_A \"level\" \" three\"  // adjacent strings join\n"
      "#elif LEVEL == 2\n"
      "  IDS_A \"two\"\n"
      "#else\n"
      "  IDS_A \"other\"\n"
      "#endif\n"
      "#ifdef NOT_DEFINED\n"
      "  IDS_B \"wrong\"\n"
      "#else\n"
      "#  ifndef IDS_B\n"
      "  IDS_B \"wrong too\"\n"
      "#  else\n"
      "  IDS_B \"nested\"\n"
      "#  endif\n"
      "#endif\n"
      "#undef LEVEL\n"
      "#if LEVEL\n"
      "  5 \"undefined names are 0\"\n"
      "#endif\n"
      "  6, \"esc\\x41\\101\\n\"\"q\"\n"
      "END\n";
  std::vector<uint8_t> block;
  ASSERT_EQ(Compile(script, block, {{"ids.h", header}}), "");
  // LEVEL is 3, so the first branch is taken, and its two adjacent literals join into one string.
  EXPECT_EQ(StringOf(block, 1), "level three");
  // IDS_B expands to (IDS_A + 1), that is 2. The text comes from the inner #else, which is reached
  // only if the nested conditional is matched with its own #endif.
  EXPECT_EQ(StringOf(block, 2), "nested");
  // After #undef, LEVEL counts as 0 in #if, so string 5 is left out although its bundle exists.
  EXPECT_EQ(StringOf(block, 5), "<none>");
  // Hexadecimal \x41 and octal \101 both give 'A', \n gives a newline, and the doubled quote
  // inside the literal stands for one quote character.
  EXPECT_EQ(StringOf(block, 6), "escAA\n\"q");
}

// Covers how type, name and language together identify an entry. Unquoted and quoted names are
// both stored in upper case, and numeric names may be expressions: 0x10 + 1 gives 17, followed by
// the type number 300.
TEST(RcCompiler, NamesTypesAndLanguagesKeyTheTable) {
  const char* script =
      "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n"
      "Skin PNG PRELOAD { \"x\" }\n"
      "\"Lower Name\" \"my type\" { 1 }\n"
      "7 RCDATA LANGUAGE LANG_GERMAN, SUBLANG_GERMAN { 2 }\n"
      "7 RCDATA { 3 }\n"
      "0x10 + 1 300 { 4 }\n";
  std::vector<uint8_t> block;
  ASSERT_EQ(Compile(script, block), "");
  ResourceSection section;
  ASSERT_TRUE(ResourceSection::Parse(block, section));
  // A language is the sublanguage shifted left by 10 bits, plus the primary language: English (US)
  // is 0x400 + 9 = 0x409 and German 0x400 + 7 = 0x407. Resource 7 appears under both, which is no
  // duplicate. Its second form expects 0x409 again, so a LANGUAGE clause within a resource must
  // not change the script's current language.
  struct Expected {
    ResourceId type, name;
    WORD language;
    uint8_t first;
  } expected[] = {
      {{true, 0, "PNG"}, {true, 0, "SKIN"}, 0x409, 'x'},
      {{true, 0, "MY TYPE"}, {true, 0, "LOWER NAME"}, 0x409, 1},
      {{false, 10, {}}, {false, 7, {}}, 0x407, 2},
      {{false, 10, {}}, {false, 7, {}}, 0x409, 3},
      {{false, 300, {}}, {false, 17, {}}, 0x409, 4},
  };
  // The count is checked as well, since the lookups below would not notice an extra entry.
  ASSERT_EQ(section.Entries().size(), std::size(expected));
  for (const auto& e : expected) {
    const ResourceSection::Entry* entry;
    ASSERT_TRUE(section.Find(e.type, e.name, e.language, entry)) << e.type.name << e.name.name << e.name.id;
    ASSERT_FALSE(entry->data.empty());
    EXPECT_EQ(entry->data[0], e.first);
    // Data must start at a multiple of 4 from the start of the block, even after entries holding a
    // single byte or word.
    EXPECT_EQ(static_cast<size_t>(entry->data.data() - block.data()) % 4, 0u);
  }
}

TEST(RcCompiler, AToolBarHoldsItsImageSizeAndItsItemsInOrder) {
  // DISCARDABLE is accepted but leaves nothing in the data. The separator becomes a zero word,
  // which is why a button may not have the id 0.
  const char* script =
      "#define ID_NEW 57600\n"
      "401 TOOLBAR DISCARDABLE 21, 22\n"
      "BEGIN\n"
      "  BUTTON ID_NEW\n"
      "  SEPARATOR\n"
      "  BUTTON 1027\n"
      "END\n";
  std::vector<uint8_t> block;
  ASSERT_EQ(Compile(script, block), "");
  ResourceSection section;
  ASSERT_TRUE(ResourceSection::Parse(block, section));
  const ResourceSection::Entry* entry;
  ASSERT_TRUE(section.Find({false, 241, {}}, {false, 401, {}}, 0, entry));
  // Version 1, 21 x 22, three items: 57600, a gap, 1027; little-endian words.
  const std::vector<uint8_t> expected = {1, 0, 21, 0, 22, 0, 3, 0, 0x00, 0xE1, 0, 0, 0x03, 0x04};
  // The whole vector is compared, so stray padding would fail too. 57600 is 0xE100, stored as 00
  // E1, and 1027 is 0x0403, stored as 03 04.
  EXPECT_EQ(std::vector<uint8_t>(entry->data.begin(), entry->data.end()), expected);
}

TEST(RcCompiler, BadScriptsReportFileLineAndMessage) {
  struct Case {
    const char* script;
    const char* error;  // after "<folder>/"
  } cases[] = {
      {"1 DIALOG 0, 0, 10, 10\nBEGIN\n  BOGUS 1, 2\nEND\n", "main.rc:3: unknown control 'BOGUS'"},
      {"STRINGTABLE\nBEGIN\n  1 \"a\"\n", "main.rc:3: missing END"},
      {"STRINGTABLE BEGIN\n IDS_MISSING \"a\"\nEND\n", "main.rc:2: unknown name 'IDS_MISSING'"},
      {"STRINGTABLE BEGIN\n 1 \"a\"\n 1 \"b\"\nEND\n", "main.rc:3: duplicate string id 1"},
      {"1 RCDATA { 1 }\n\n1 RCDATA { 2 }\n", "main.rc:3: duplicate resource"},
      {"#include \"absent.h\"\n", "main.rc:1: cannot find include file 'absent.h'"},
      {"#include \"bad.h\"\n", "bad.h:2: #error stop here"},
      {"1 ICON \"absent.ico\"\n", "main.rc:1: cannot find file 'absent.ico'"},
      {"1 ICON \"text.txt\"\n", "main.rc:1: 'text.txt' is not an icon file"},
      {"1 BITMAP \"text.txt\"\n", "main.rc:1: 'text.txt' is not a bitmap file"},
      {"#if 1\n1 RCDATA { 1 }\n", "main.rc:2: missing #endif"},
      {"#else\n", "main.rc:1: #else without #if"},
      {"#if 1\n#else\n#else\n#endif\n", "main.rc:3: #else after #else"},
      {"#define F(x) x\n", "main.rc:1: function-like macros are not supported"},
      {"#warp\n", "main.rc:1: unknown directive #warp"},
      {"1 ACCELERATORS\nBEGIN\n  \"^1\", 100\nEND\n", "main.rc:3: '^' needs a letter in accelerator \"^1\""},
      {"1 ACCELERATORS\nBEGIN\n  \"^C\", 100, VIRTKEY\nEND\n", "main.rc:3: \"^C\" cannot be a VIRTKEY accelerator"},
      {"1 ACCELERATORS\nBEGIN\n  \"ab\", 100\nEND\n", "main.rc:3: accelerator key \"ab\" is not one character"},
      {"1 ACCELERATORS\nBEGIN\n  \"a\", 100, SOMETIMES\nEND\n", "main.rc:3: unknown accelerator option 'SOMETIMES'"},
      {"1 ACCELERATORS\nBEGIN\nEND\n", "main.rc:1: empty accelerator table"},
      {"1 MENU\nBEGIN\n  MENUITEM \"Open\" 100\nEND\n", "main.rc:3: expected ',' after the menu item's text, found '100'"},
      {"1 MENU\nBEGIN\n  ITEM \"Open\", 100\nEND\n", "main.rc:3: expected MENUITEM or POPUP, found 'ITEM'"},
      {"STRINGTABLE BEGIN\n 1 \"open\nEND\n", "main.rc:2: unterminated string"},
      {"1 RCDATA { 70000 }\n", "main.rc:1: value 70000 does not fit in 16 bits"},
      {"0 RCDATA { 1 }\n", "main.rc:1: resource name 0 is not between 1 and 65535"},
      {"1 VERSIONINFO\nBEGIN\n  ENTRY \"x\"\nEND\n", "main.rc:3: expected BLOCK or VALUE, found 'ENTRY'"},
      {"1 DIALOG 0, 0, 10\nBEGIN\nEND\n", "main.rc:2: expected ',' in the dialog's size, found 'BEGIN'"},
      {"1 RCDATA { 1 / 0 }\n", "main.rc:1: division by zero"},
      {"1 RCDATA { 1 @ 2 }\n", "main.rc:1: unexpected character '@'"},
      {"1 MESSAGETABLE \"m.bin\"\n", "main.rc:1: resource type MESSAGETABLE is not supported"},
      {"1 TOOLBAR 16, 15\nBEGIN\n  BUTON 5\nEND\n", "main.rc:3: expected BUTTON or SEPARATOR, found 'BUTON'"},
      {"1 TOOLBAR 16 15\nBEGIN\nEND\n", "main.rc:1: expected ',' between the tool bar's image width and height, found '15'"},
      {"1 TOOLBAR 16, 15\nBEGIN\n  BUTTON 0\nEND\n", "main.rc:3: a tool bar button needs an id other than 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<uint8_t> block;
    // Both helper files are written for every case, whether the script names them or not. absent.h
    // and absent.ico are never created.
    std::string error = Compile(c.script, block, {{"text.txt", "not an image"}, {"bad.h", "#define X 1\n#error stop here\n"}});
    // TestPath puts the test folder before the expected text, as the messages begin with the
    // script's full path.
    EXPECT_EQ(error, vs::testing::TestPath(c.error));
  }
}

// The exit status separates the outcomes: 0 for success, 1 for a script that does not compile and
// 2 for a command line without an output file.
TEST(RcTool, WritesTheSourceOrFailsWithoutOne) {
  std::string script = vs::testing::TestPath("tool.rc");
  std::string output = vs::testing::TestPath("tool.cpp");
  std::string depfile = vs::testing::TestPath("tool.d");
  vs::testing::WriteFile(vs::testing::TestPath("tool.h"), "#define ID_X 5\n");
  vs::testing::WriteFile(script, "#include \"tool.h\"\nID_X RCDATA { 1 }\n");
  EXPECT_EQ(vs::testing::RunChild({VS_RC_TOOL, "-o", output, "--depfile", depfile, script}), 0);
  // The attribute puts the block in a named section, and `used` keeps the compiler from dropping
  // data that no code refers to.
  std::string source = vs::testing::ReadFile(output);
  EXPECT_NE(source.find("__attribute__((section(\"vs_rsrc\"), used, aligned(16)))"), std::string::npos);
  // The block starts with its magic, "VSRS".
  EXPECT_NE(source.find("\"\\x56\\x53\\x52\\x53"), std::string::npos);
  std::string deps = vs::testing::ReadFile(depfile);
  // The included header has to be listed, or a build would not notice that a change to it calls
  // for compiling the script again.
  EXPECT_NE(deps.find(vs::testing::TestPath("tool.h")), std::string::npos);

  // ID_Y is defined nowhere, so the rewritten script must fail. The output goes to a new name,
  // because tool.cpp already exists from the successful run.
  vs::testing::WriteFile(script, "ID_Y RCDATA\n");
  std::string failed = vs::testing::TestPath("failed.cpp");
  EXPECT_EQ(vs::testing::RunChild({VS_RC_TOOL, "-o", failed, script}), 1);
  EXPECT_FALSE(std::ifstream(failed).good());
  EXPECT_EQ(vs::testing::RunChild({VS_RC_TOOL, script}), 2);
}
