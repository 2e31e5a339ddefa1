// The file helper object's interface. The records it exchanges with the editor are in
// common/records/file_records.h.
#pragma once

#include <cstdint>

#include "common/records/file_records.h"
#include "com/unknown.h"
#include "kernel/types.h"

struct IMultiTrack;
struct IPropertyPage;
struct IGraphBuilder;
struct IBaseFilter;
class IStreamObject;
class IWriterSettings;

inline constexpr CLSID CLSID_FileHelper = {0x9A0FC957, 0x1520, 0x4AD6, {0xBC, 0x92, 0xD8, 0x79, 0xFA, 0xEE, 0x4E, 0x4D}};
inline constexpr IID IID_IFileHelper = {0xA166671E, 0x21B5, 0x4340, {0xAC, 0xE3, 0x5B, 0xE0, 0x20, 0xB3, 0x16, 0x31}};

struct ISaveObject;

// How a save object's file is written: compared between two save objects, and asked for the stream
// attributes ("VNATTR  ") that give its "Wave_Format".
struct ISaveDescription : IUnknown {
  // 0 when the two describe different writes, else 1.
  STDMETHOD_(LONG, Compare)(ISaveDescription* other) = 0;
  // The writer settings' attributes object, counted.
  STDMETHOD(GetAttributes)(IStreamObject** out) = 0;
};

// A file the helper examined: its path, record and the writer settings of its reader.
struct IFileObject : IUnknown {
  STDMETHOD(GetSaveObject)(ISaveObject** out) = 0;
};

// How a document's file is written back: the writer settings and their description. It hands out
// a file object for another owner (a document reopened from the saved file).
struct ISaveObject : IUnknown {
  STDMETHOD(GetDescription)(ISaveDescription** out) = 0;
  STDMETHOD(CreateFileObject)(IFileObject** out) = 0;
  // Counted; E_FAIL without settings.
  STDMETHOD(GetWriterSettings)(IWriterSettings** out) = 0;
};

inline constexpr IID IID_ISaveDescription = {0x6C2E1A40, 0x3B7D, 0x4E55, {0x9A, 0x61, 0x2F, 0x0B, 0x8E, 0x4D, 0x17, 0xC3}};
inline constexpr IID IID_IFileObject = {0x6C2E1A41, 0x3B7D, 0x4E55, {0x9A, 0x61, 0x2F, 0x0B, 0x8E, 0x4D, 0x17, 0xC3}};
inline constexpr IID IID_ISaveObject = {0x6C2E1A42, 0x3B7D, 0x4E55, {0x9A, 0x61, 0x2F, 0x0B, 0x8E, 0x4D, 0x17, 0xC3}};
VS_INTERFACE_IID(ISaveDescription, IID_ISaveDescription);
VS_INTERFACE_IID(IFileObject, IID_IFileObject);
VS_INTERFACE_IID(ISaveObject, IID_ISaveObject);

// The editor's file helper. Records are the byte blocks of file_records.h; marker blocks are arrays of marker
// records in global memory; out blocks are global memory that the caller frees with GlobalFreePtr.
// Jobs (StartSave, StartConvert) return at once and report to the owner window with message 1034
// and a progress record; the caller pumps until the progress window closes, then asks
// GetJobResult. Out arguments of a job are filled when it ends.
struct IFileHelper : IUnknown {
  // 3: the last job's result.
  STDMETHOD(GetJobResult)() = 0;
  // 4: E_NOTIMPL.
  STDMETHOD(Reserved4)() = 0;
  // 5: writes the multitrack given by SetMultiTrack, laid out by SetMixdown. `saveObject` may be null;
  // `markers` holds `markerCount` records; `loop` a loop record or null; mode 0 or 1.
  STDMETHOD(StartSave)(HWND owner, const char* path, const char* videoPath, const BYTE* record, ISaveObject* saveObject,
                       LONG markerCount, const BYTE* markers, LONG mode, WORD extraWord, const void* extraBlock1,
                       const BYTE* loop) = 0;
  // 6: the prepared conversion's output, as text.
  STDMETHOD(GetFormatDescription)(char* text, LONG size) = 0;
  // 7: the file into the engine's data and peak files; `names` receives (data, peak) pairs of
  // string pointers, one pair per channel when split, in one global block.
  STDMETHOD(StartConvert)(HWND owner, const char* path, BYTE* record, IFileObject** fileObject, char*** names,
                          LONG reserved, WORD* markerCount, BYTE** markers, WORD* extraWord, void** extraBlock1,
                          void** extraBlock2, LONG split, LONG outputChannels) = 0;
  // 8
  STDMETHOD(SetMultiTrack)(IMultiTrack* multiTrack) = 0;
  // 9: `bits` in the low 16 bits.
  STDMETHOD(PrepareConversion)(const char* path, LONG formatCode, ISaveObject* writerSettings, DWORD bits) = 0;
  // 10: 0 routes the tracks' channels side by side.
  STDMETHOD(SetMixdown)(LONG mixedChannels, DWORD channelMask) = 0;
  // 11
  STDMETHOD(SetVideoPath)(const char* path) = 0;
  // 12, 13: a preview posts 1334 to the owner when events wait.
  STDMETHOD(StopPreview)() = 0;
  STDMETHOD(StartPreview)(HWND owner, const char* path) = 0;
  // 14: examine. Without a path: the defaults of kind `typeHint` from the record's rate and bits.
  STDMETHOD(GetFileFormat)(HWND owner, const char* path, LONG typeHint, LONG flag, BYTE* record) = 0;
  // 15, 21: the writable formats, held by the helper until FreeSaveFormats.
  STDMETHOD(GetSaveFormats)(LONG* count, BYTE** records, LONG multichannel) = 0;
  // 16: the readable formats in a global block that the caller frees.
  STDMETHOD(GetFileTypes)(LONG* count, BYTE** records, LONG import) = 0;
  // 17: 0 more events wait, 1 the last, negative none; code 1 is the end of playback.
  STDMETHOD(GetPreviewEvent)(LONG* code, LONG_PTR* value1, LONG_PTR* value2, LONG reserved) = 0;
  // 18: the prepared writer's settings page.
  STDMETHOD(GetSettingsPage)(IPropertyPage** page) = 0;
  // 19
  STDMETHOD(RenderVideoFile)(IGraphBuilder* graph, IBaseFilter* renderer, const char* fileName) = 0;
  // 20: the prepared writer's settings as the page left them, as a save object.
  STDMETHOD(GetSettings)(ISaveObject** settings, LONG flag) = 0;
  // 21
  STDMETHOD(FreeSaveFormats)() = 0;
  // 22: S_OK when the prepared conversion can be written, S_FALSE when not.
  STDMETHOD(CanConvert)() = 0;
  // 23: E_NOTIMPL.
  STDMETHOD(Reserved23)() = 0;
  // 24: the file's markers, text tags and loop without converting it.
  STDMETHOD(GetFileExtras)(const char* path, BYTE* record, WORD* markerCount, BYTE** markers, WORD* extraWord,
                           void** extraBlock1, void** extraBlock2) = 0;
  // 25: the object that remembers the file and hands out its save object.
  STDMETHOD(GetFileObject)(const char* path, BYTE* record, IFileObject** fileObject) = 0;
  // 26
  STDMETHOD(SetCurrentPath)(const char* path) = 0;
};
VS_INTERFACE_IID(IFileHelper, IID_IFileHelper);
