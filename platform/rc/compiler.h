// VsRc, the resource compiler: a resource script in, a C++ source that places the script's resource
// block in the library's "vs_rsrc" section out.
//
// The script language is a subset of the platform's:
//   - Preprocessor: #include "file" / <file> (beside the including file, then the -I folders;
//     included .h/.hpp/.c/.cpp files contribute their directives only, and their includes that are
//     not found there are skipped), object-like #define, #undef,
//     #if/#ifdef/#ifndef/#elif/#else/#endif with integer expressions and defined(), #pragma (ignored),
//     #error; // and /* */ comments.
//   - Names and types: numbers (expressions), or names (identifiers or strings, matched without
//     regard to case). Style names (WS_, WS_EX_, DS_, BS_, ES_, SS_, CBS_, LBS_, SBS_, TBS_, UDS_,
//     PBS_, LVS_, TVS_, TCS_), VK_ keys, version constants (VS_FF_, VOS_, VFT_), LANG_/SUBLANG_,
//     MFT_/MFS_ and IDOK..IDHELP, IDC_STATIC are predefined.
//   - Expressions: numbers (decimal, 0x hex, L/U suffixes), ( ), unary - ~, * /, + -, &, |; in styles
//     also NOT, which clears bits from the statement's default style.
//   - LANGUAGE lang, sublang (top level or inside a resource); memory options (PRELOAD, DISCARDABLE,
//     ...) are accepted and ignored. BEGIN/END and { } are the same.
//   - STRINGTABLE { id[,] "text" ... }
//   - DIALOG / DIALOGEX x, y, cx, cy [, helpId]: STYLE, EXSTYLE, CAPTION, FONT size, "face"
//     [, weight, italic, charset], MENU, CLASS; controls CONTROL, LTEXT, CTEXT, RTEXT, PUSHBUTTON,
//     DEFPUSHBUTTON, EDITTEXT, COMBOBOX, LISTBOX, GROUPBOX, CHECKBOX, AUTOCHECKBOX, RADIOBUTTON,
//     AUTORADIOBUTTON, STATE3, AUTO3STATE, SCROLLBAR, ICON, with the platform's argument orders and
//     default styles.
//   - MENU (POPUP, MENUITEM, MENUITEM SEPARATOR; CHECKED GRAYED INACTIVE HELP MENUBARBREAK MENUBREAK)
//     and MENUEX (MENUITEM "text", id, type, state; POPUP "text", id, type, state, helpId).
//   - ACCELERATORS { key, command [, VIRTKEY|ASCII] [, CONTROL] [, SHIFT] [, ALT] [, NOINVERT] },
//     key "a", "^C" or a number / VK_ name.
//   - TOOLBAR width, height { BUTTON id | SEPARATOR }: the image size and the items in order.
//   - VERSIONINFO with FILEVERSION, PRODUCTVERSION, FILEFLAGSMASK, FILEFLAGS, FILEOS, FILETYPE,
//     FILESUBTYPE and BLOCK / VALUE (texts, or numbers as 16-bit words, L-suffixed as 32-bit).
//   - ICON, CURSOR, BITMAP "file" (checked and embedded byte for byte); RCDATA and user-defined types
//     (e.g. PNG, or a number) from "file" or from inline numbers and strings.
// Texts are UTF-8. File names are quoted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vs::rc {

struct CompileOptions {
  std::string script;
  std::string output;   // the C++ source
  std::string depfile;  // optional: the files read, for the build
  std::vector<std::string> includeDirs;
};

// Compiles a script into its resource block; on failure returns false with "file:line: message".
bool CompileToBlock(const std::string& script, const std::vector<std::string>& includeDirs,
                    std::vector<uint8_t>& block, std::string& error, std::vector<std::string>* filesRead = nullptr);

// Compiles and writes the C++ source (and the dependency file); false with the message on failure.
bool Compile(const CompileOptions& options, std::string& error);

}  // namespace vs::rc
