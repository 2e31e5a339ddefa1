/*
 * Finds a readable text for a result code by trying sources in a fixed order: the program's string
 * table, built-in DirectSound and COM texts, the system's messages, the multimedia error texts and
 * finally a general "unknown" string. Each source is asked only when those before it had no
 * answer, so the order decides the wording where several know a code. FormatError and Load both
 * write into the object's single buffer and return a pointer to it, so a result lasts until the
 * next call on the same object or its end.
 */
#include "editor/kit/resource_text.h"

#include <cstring>

#include "audio/midi.h"
#include "audio/wave_in.h"
#include "audio/wave_out.h"
#include "editor/kit/resource.h"
#include "kernel/error_texts.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "ui/framework/app.h"

namespace {

// Codes are held unsigned because literals from 0x80000000 up would be narrowing conversions in a
// brace-initialized signed HRESULT. The ids can't be computed from the codes: the numbering mostly
// runs on, but 0x83E8083A maps to 11060 between 11168 and 11169, and 0x83E804B6 to 11239. A new
// code therefore needs its own explicit pair.
struct CodeString {
  uint32_t code;
  UINT id;
};

// Program codes and their string-table entries; 0x83EB0108 and 0x83EB010A name empty entries.
constexpr CodeString kProgramCodes[] = {
    {0x80004005, 11100},
    {0x83E80001, 11101},
    {0x83E80003, 11102},
    {0x83E80004, 11103},
    {0x83E80005, 11104},
    {0x83E80064, 11105},
    {0x83E800C9, 11106},
    {0x83E800CA, 11107},
    {0x83E800CB, 11108},
    {0x83E800CC, 11109},
    {0x83E800CD, 11110},
    {0x83E800CE, 11111},
    {0x83E800CF, 11112},
    {0x83E800D0, 11113},
    {0x83E800D1, 11114},
    {0x83E800D2, 11115},
    {0x83E800D3, 11116},
    {0x83E800D4, 11117},
    {0x83E800D5, 11118},
    {0x83E800D6, 11119},
    {0x83E800D7, 11120},
    {0x83E800D8, 11121},
    {0x83E800D9, 11122},
    {0x83E800DA, 11123},
    {0x83E800DC, 11124},
    {0x83E800DD, 11125},
    {0x83E800DE, 11126},
    {0x83E800DF, 11127},
    {0x83E800E0, 11128},
    {0x83E803E8, 11129},
    {0x83E803E9, 11130},
    {0x83E803EA, 11131},
    {0x83E8044C, 11132},
    {0x83E8044D, 11133},
    {0x83E8044E, 11134},
    {0x83E8044F, 11135},
    {0x83E80450, 11136},
    {0x83E804B0, 11137},
    {0xC00D0BC2, 11138},
    {0x83E804B1, 11139},
    {0x83E804B2, 11140},
    {0x83E804B3, 11141},
    {0x83E804B4, 11142},
    {0x83E804B5, 11143},
    {0x83E804B6, 11239},
    {0x83E80514, 11144},
    {0x83E80515, 11145},
    {0x83E807D1, 11146},
    {0x83E807D2, 11147},
    {0x83E807D3, 11148},
    {0x83E807D4, 11149},
    {0x83E807D5, 11150},
    {0x83E80803, 11151},
    {0x83E80804, 11152},
    {0x83E80805, 11153},
    {0x83E80806, 11154},
    {0x83E80807, 11155},
    {0x83E80808, 11156},
    {0x83E80809, 11157},
    {0x83E8080A, 11158},
    {0x83E8080B, 11159},
    {0x83E8080D, 11160},
    {0x83E8080E, 11161},
    {0x83E8080F, 11162},
    {0x83E80834, 11163},
    {0x83E80835, 11164},
    {0x83E80836, 11165},
    {0x83E80837, 11166},
    {0x83E80838, 11167},
    {0x83E80839, 11168},
    {0x83E8083A, 11060},
    {0x83E8083B, 11169},
    {0x83E8083C, 11170},
    {0x83E8083D, 11171},
    {0x83E8083E, 11172},
    {0x83E8083F, 11173},
    {0x83E80840, 11174},
    {0x83E80841, 11175},
    {0x83E80842, 11176},
    {0x83E80843, 11177},
    {0x83E80898, 11178},
    {0x83E80899, 11179},
    {0x83E8089A, 11180},
    {0x83E8089B, 11181},
    {0x83E8089C, 11182},
    {0x83E8089D, 11183},
    {0x83E8089E, 11184},
    {0x83E8089F, 11185},
    {0x83E808A0, 11186},
    {0x83E808A1, 11187},
    {0x83E808A2, 11188},
    {0x83E808A3, 11189},
    {0x83E808A4, 11190},
    {0x83E808A5, 11191},
    {0x83E808A6, 11192},
    {0x83E808A7, 11193},
    {0x83E808A8, 11194},
    {0x83E808A9, 11195},
    {0x83E808AA, 11196},
    {0x83E808AB, 11197},
    {0x83E808AC, 11198},
    {0x83EA0001, 11199},
    {0x83EA0002, 11200},
    {0x83EA0003, 11201},
    {0x83EA0006, 11202},
    {0x83EA0007, 11203},
    {0x83EA0009, 11204},
    {0x83EA000A, 11205},
    {0x83EA000D, 11206},
    {0x83EA0011, 11207},
    {0x83EA0013, 11208},
    {0x83EA0018, 11209},
    {0x83EA0065, 11210},
    {0x83EA0066, 11211},
    {0x83EA0067, 11212},
    {0x83EA0069, 11213},
    {0x83EA006E, 11214},
    {0x83EA006F, 11215},
    {0x83EB0101, 11216},
    {0x83EB0102, 11217},
    {0x83EB0103, 11218},
    {0x83EB0104, 11219},
    {0x83EB0105, 11220},
    {0x83EB0106, 11221},
    {0x83EB0107, 11222},
    {0x83EB0108, 11098},
    {0x83EB0109, 11223},
    {0x83EB010A, 11099},
    {0x83EB010B, 11224},
    {0x83EB010C, 11225},
    {0x83EB010D, 11226},
    {0x83EB010E, 11227},
    {0x83EB010F, 11228},
    {0x83EB0110, 11229},
    {0x83EC0001, 11230},
    {0x83EC0002, 11231},
    {0x83EC0003, 11232},
    {0x83EC0004, 11233},
    {0x83EC0005, 11234},
    {0x83EC0006, 11235},
    {0x83EC0007, 11236},
    {0x83EC0008, 11237},
    {0x83EC000C, 11238},
};

// The text points to a string literal, so it lives for the whole run and nobody frees it.
struct CodeText {
  uint32_t code;
  const char* text;
};

// This table is searched before the system's messages, so a code such as 0x8007000E gets the
// wording below even though the system has its own. A few texts end in a space, which is passed on
// unchanged.
constexpr CodeText kDirectSoundTexts[] = {
    {0x80004001, "The function called is not supported at this time."},
    {0x80004002, "The requested COM interface is not available."},
    {0x80040110, "The object does not support aggregation."},
    {0x8007000E, "Could not allocate sufficient memory to complete the caller's request."},
    {0x80070057, "An invalid parameter was passed to the returning function."},
    {0x8878000A, "The request failed because resources, such as a priority level, were already in use by another caller."},
    {0x8878001E, "The buffer control (volume, pan, and so on) requested by the caller is not available."},
    {0x88780032, "This function is not valid for the current state of this object."},
    {0x88780046, "The caller does not have the priority level required for the function to succeed. "},
    {0x88780064, "The specified wave format is not supported."},
    {0x88780078, "No sound driver is available for use, or the given GUID is not a valid DirectSound device ID. "},
    {0x88780082, "The object is already initialized."},
    {0x88780096, "The buffer memory has been lost and must be restored."},
    {0x887800A0, "Call failed because other applications have higher priority."},
    {0x887800AA, "The IDirectSound::Initialize method has not been called or has not been called successfully before other methods were called. "},
    // Never reached: the program-code table answers E_FAIL first.
    {0x80004005, "An error occurred."},
};

// If the framework has no instance handle, the executable's module is used. The constructor asks
// once, so an existing ResourceText doesn't notice a later change of handle.
HINSTANCE CurrentResourceModule() {
  if (HINSTANCE module = AfxGetInstanceHandle()) return module;
  return GetModuleHandle(nullptr);
}

// The destination must hold kSize bytes. strncpy adds no terminator when the source fills its
// limit, so the last byte is set by hand: a text of 600 characters keeps its first 511.
void CopyText(char* destination, const char* text) {
  std::strncpy(destination, text, ResourceText::kSize - 1);
  destination[ResourceText::kSize - 1] = '\0';
}

}  // namespace

ResourceText::ResourceText() : module_(CurrentResourceModule()) {}

const char* ResourceText::Load(UINT id) {
  text_[0] = '\0';
  // LoadString returns 0 for a missing entry; the buffer is then an empty string, never the text
  // of an earlier call.
  if (LoadString(module_, id, text_, static_cast<int>(kSize)) <= 0) text_[0] = '\0';
  return text_;
}

// A result of 0 can stand for "not found" because no entry in the table has id 0.
UINT ResourceText::ProgramCodeString(HRESULT code) {
  for (const auto& entry : kProgramCodes) {
    // HRESULT is signed, so 0x80004005 arrives as -2147467259; the cast restores the bit pattern
    // that the table holds.
    if (entry.code == static_cast<uint32_t>(code)) return entry.id;
  }
  return 0;
}

// Unlike the other texts, this one is not in the object's buffer, so it stays valid after later
// calls.
const char* ResourceText::DirectSoundText(HRESULT code) {
  for (const auto& entry : kDirectSoundTexts) {
    if (entry.code == static_cast<uint32_t>(code)) return entry.text;
  }
  return nullptr;
}

// A match in the program table is final: when its string entry is empty, the result is an empty
// text and the later sources are not tried.
const char* ResourceText::FormatError(HRESULT code) {
  // 1: the program's own codes.
  if (UINT id = ProgramCodeString(code)) return Load(id);
  // 2: DirectSound and COM results.
  if (const char* text = DirectSoundText(code)) {
    CopyText(text_, text);
    return text_;
  }
  // 3: the system's message text, without its line end.
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(code), 0, text_, static_cast<DWORD>(kSize), nullptr);
  // FormatMessageA returns 0 for an unknown code and also for a message too long for the buffer,
  // and both go on to the next source. The upper bound keeps the terminator inside text_.
  if (length > 0 && length < kSize) {
    text_[length] = '\0';
    // System messages normally end in a carriage return and line feed. Zeroing the first of the
    // two drops both: with length 20, text_[18] becomes the end.
    if (length >= 2 && text_[length - 2] == '\r' && text_[length - 1] == '\n') text_[length - 2] = '\0';
    return text_;
  }
  // 4: multimedia error numbers of WaveIn, WaveOut and MIDI out.
  const uint32_t family = static_cast<uint32_t>(code) & 0x1FFF0000u;
  // The family mask drops the top three bits, so the severity bit doesn't matter: 0x83ED0002 and
  // 0x03ED0002 both give family 0x03ED0000, and the low half gives error number 2.
  const MMRESULT number = static_cast<MMRESULT>(static_cast<uint32_t>(code) & 0xFFFFu);
  // Starts as a failure, so a code outside the three families falls through to the unknown-error
  // text.
  MMRESULT result = 1;
  text_[0] = '\0';
  if (family == 0x03ED0000u) result = waveInGetErrorTextA(number, text_, static_cast<UINT>(kSize));
  else if (family == 0x03EE0000u) result = waveOutGetErrorTextA(number, text_, static_cast<UINT>(kSize));
  else if (family == 0x03F00000u) result = midiOutGetErrorTextA(number, text_, static_cast<UINT>(kSize));
  // The multimedia calls return 0 on success; an empty text still counts as no answer.
  if (result == 0 && text_[0]) return text_;
  // 5.
  return Load(IDS_UNKNOWN_ERROR);
}
