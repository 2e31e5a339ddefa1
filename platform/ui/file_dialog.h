// The file open and save dialogs.
//
// The dialog lists the folder's sub-folders and the files that match the chosen entry of the
// file-type list, with a file name edit. OFN_ENABLETEMPLATE adds a child dialog from the caller's
// template below the standard controls; OFN_ENABLEHOOK gives that child (or, without a template,
// an empty one) the hook procedure, which hears CDN_INITDONE, CDN_SELCHANGE, CDN_FOLDERCHANGE,
// CDN_TYPECHANGE and CDN_FILEOK (a non-zero DWLP_MSGRESULT refuses the name) as WM_NOTIFY with an
// OFNOTIFY, and asks the dialog (its parent) with the CDM_ messages. Paths are '/'-separated.
#pragma once

#include "ui/dialogs.h"

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAME {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs of description and patterns, each ending in a zero; a zero ends the list
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // from 1
  LPSTR lpstrFile;     // in: initial name; out: the path (multiple selection: folder, names, zeros)
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
};
using OPENFILENAMEA = OPENFILENAME;
using LPOPENFILENAME = OPENFILENAME*;

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_EXPLORER 0x00080000
#define OFN_ENABLESIZING 0x00800000

struct OFNOTIFY {
  NMHDR hdr;
  LPOPENFILENAME lpOFN;
  LPSTR pszFile;
};
using LPOFNOTIFY = OFNOTIFY*;

#define CDN_FIRST (0u - 601)
#define CDN_INITDONE (CDN_FIRST - 0)
#define CDN_SELCHANGE (CDN_FIRST - 1)
#define CDN_FOLDERCHANGE (CDN_FIRST - 2)
#define CDN_HELP (CDN_FIRST - 4)
#define CDN_FILEOK (CDN_FIRST - 5)
#define CDN_TYPECHANGE (CDN_FIRST - 6)

#define CDM_FIRST (WM_USER + 100)
#define CDM_GETSPEC (CDM_FIRST + 0)
#define CDM_GETFILEPATH (CDM_FIRST + 1)
#define CDM_GETFOLDERPATH (CDM_FIRST + 2)
#define CDM_SETCONTROLTEXT (CDM_FIRST + 4)
#define CDM_HIDECONTROL (CDM_FIRST + 5)
#define CDM_SETDEFEXT (CDM_FIRST + 6)

// Standard control ids of the dialog
#define stc32 0x045f   // the template's placeholder for the standard controls
#define lst1 0x0460    // the folder's entries
#define cmb1 0x0470    // the file-type list
#define cmb2 0x0471    // the folder ("Look in")
#define edt1 0x0480    // the file name
#define stc2 0x0441
#define stc3 0x0442
#define pshHelp 0x040e

// Extended errors
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_DIALOGFAILURE 0xFFFF
#define FNERR_BUFFERTOOSMALL 0x3003

VS_API BOOL GetOpenFileName(LPOPENFILENAME ofn);
VS_API BOOL GetOpenFileNameA(LPOPENFILENAME ofn);
VS_API BOOL GetSaveFileName(LPOPENFILENAME ofn);
VS_API BOOL GetSaveFileNameA(LPOPENFILENAME ofn);
// The reason the last call returned FALSE, 0 when the user cancelled.
VS_API DWORD CommDlgExtendedError();

namespace vs::ui {

// Whether `name` matches one of the ';'-separated patterns ("*.wav;*.wave"), ignoring case.
VS_PLATFORM_API bool MatchesFilePatterns(const char* name, const char* patterns);

}  // namespace vs::ui
