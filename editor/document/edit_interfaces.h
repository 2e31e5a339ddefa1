// The interfaces of the edit commands and the edit history: what the document, the views and the
// tools build edits with, run through a history, and keep in an edit journal.
//
// A command changes a document once (Execute), takes the change back (Undo) and puts it back again
// (Redo); it writes itself into the journal (Save) and is rebuilt from it (Load, then Replay).
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "common/chunk/chunk_file.h"
#include "kernel/types.h"

inline constexpr IID IID_IEditCommand = {0x9209B743, 0xA532, 0x46E0, {0x9C, 0xAB, 0xE7, 0xF3, 0x75, 0x5C, 0xA7, 0x9D}};
inline constexpr IID IID_IEditCommandPersist = {0xE1B145CD, 0x8166, 0x49D3, {0x93, 0xBE, 0x8F, 0x8E, 0xD6, 0xBB, 0xE3, 0xEC}};
inline constexpr IID IID_IEditCommandList = {0xDC5E3288, 0xC5C8, 0x48E0, {0xAE, 0x5D, 0xAB, 0x82, 0x14, 0xA4, 0xB3, 0x0F}};
inline constexpr IID IID_IEditCommandTarget = {0x4DF19494, 0x1486, 0x445A, {0xA1, 0x1C, 0x71, 0x3B, 0xA8, 0x60, 0xBD, 0x25}};
inline constexpr IID IID_IEditHistory = {0x46502AB5, 0xAEFD, 0x4C77, {0xBB, 0x8E, 0xAD, 0x6E, 0x15, 0x42, 0x87, 0xF3}};
inline constexpr IID IID_IEditJournal = {0xEAFEBA53, 0x967C, 0x486F, {0xA5, 0x39, 0xF3, 0xC1, 0x72, 0x5A, 0x1B, 0x69}};
inline constexpr IID IID_IEnumEditCommand = {0xFB8A2148, 0x6E96, 0x4FCE, {0xBA, 0x8A, 0x8C, 0xB0, 0x66, 0xCE, 0xEA, 0x38}};
// The save marks of a history's journal (see IEditSaveMark).
inline constexpr IID IID_IEditSaveMark = {0x5C0D6E21, 0x3B7A, 0x4F52, {0x9E, 0x1D, 0x62, 0xA4, 0x0B, 0x8C, 0x37, 0xD5}};
// What the last open of a history's journal replayed (see IEditJournalReplay).
inline constexpr IID IID_IEditJournalReplay = {0x7A41C2D3, 0x58E6, 0x4B0F, {0x8D, 0x27, 0x13, 0xC9, 0x6E, 0x0A, 0xF4, 0x52}};

// Result of a root chunk that is not the expected journal's, or of a record of another version.
inline constexpr HRESULT VS_E_NOT_A_JOURNAL = static_cast<HRESULT>(0x83E80834u);
// "Canceled.": the user declined or stopped; never shown.
inline constexpr HRESULT VS_E_CANCELED = static_cast<HRESULT>(0x83E80005u);
// A track of more than two channels for a stereo document.
inline constexpr HRESULT VS_E_TOO_MANY_TRACK_CHANNELS = static_cast<HRESULT>(0x83E8080Du);

struct IMultiTrack;
struct IEditJournal;
class EditDocument;

struct IEditCommand : IUnknown {
  STDMETHOD(Execute)() PURE;
  STDMETHOD(Redo)() PURE;
  STDMETHOD(Undo)() PURE;
  // Copies min(length, caption length) bytes and adds no terminator: callers pass zeroed buffers.
  STDMETHOD(GetName)(char* buffer, LONG length) PURE;
  // Captions are cut to 127 bytes, on a whole UTF-8 character.
  STDMETHOD(SetName)(const char* text) PURE;
  // The class's registered type name, copied like GetName.
  STDMETHOD(GetTypeName)(char* buffer, LONG length) PURE;
};

struct IEditCommandPersist : IUnknown {
  STDMETHOD(Load)(IEditJournal* journal) PURE;
  STDMETHOD(Save)(IEditJournal* journal) PURE;
  // Re-applies a command just rebuilt by Load onto the document rebuilt so far.
  STDMETHOD(Replay)() PURE;
  // The data size of the command's chunk.
  STDMETHOD(GetRecordSize)(DWORD* size) PURE;
};

// The children of a group.
struct IEditCommandList : IUnknown {
  STDMETHOD(Add)(IEditCommand* command) PURE;
  STDMETHOD(Clear)() PURE;
  STDMETHOD(RemoveAt)(LONG index) PURE;
  STDMETHOD(Remove)(IEditCommand* command) PURE;
  STDMETHOD(GetAt)(LONG index, IEditCommand** out) PURE;
  STDMETHOD(GetCount)(LONG* count) PURE;
};

// An object a group created (the track of a new track, for example).
struct IEditCommandTarget : IUnknown {
  STDMETHOD(GetTarget)(REFIID iid, void** out) PURE;
};

// Newest first.
struct IEnumEditCommand : IUnknown {
  STDMETHOD(Next)(IEditCommand** out) PURE;
  STDMETHOD(Reset)() PURE;
};

// The undo manager of one document: the document, the views and the graph worker perform every edit
// through it. From one thread at a time; no lock.
struct IEditHistory : IUnknown {
  STDMETHOD(Clear)() PURE;
  STDMETHOD(Perform)(IEditCommand* command, LONG markModified) PURE;
  STDMETHOD(Redo)() PURE;
  STDMETHOD(Undo)() PURE;
  STDMETHOD(EnumUndo)(IEnumEditCommand** out) PURE;
  STDMETHOD(EnumRedo)(IEnumEditCommand** out) PURE;
  STDMETHOD(SetKeepModified)(LONG flag) PURE;
  // 1 when nothing is left to undo and keep-modified is not set, else 0.
  STDMETHOD(IsUnmodified)() PURE;
  // Records a command that was already executed.
  STDMETHOD(Push)(IEditCommand* command, LONG markModified) PURE;
  // Takes the newest entry off without undoing it (the document folds it into a group).
  STDMETHOD(Pop)(IEditCommand** out) PURE;
};

// The journal a command saves itself into and loads itself from.
struct IEditJournal : IUnknown {
  STDMETHOD(OpenJournal)(const char* path) PURE;
  STDMETHOD(CloseJournal)() PURE;
  STDMETHOD(GetJournalPath)(char* buffer, LONG length) PURE;
  // The open chunk file, counted; fails while no journal is open.
  STDMETHOD(GetChunkFile)(IChunkFile** out) PURE;
  STDMETHOD(GetMultiTrack)(IMultiTrack** out) PURE;
  STDMETHOD(SetMultiTrack)(IMultiTrack* multiTrack) PURE;
  // Not counted: the document owns its history.
  STDMETHOD(GetDocument)(EditDocument** out) PURE;
  STDMETHOD(SetDocument)(EditDocument* document) PURE;
};

// The save protocol on a history's journal. The saving road makes the temporary file (created
// empty) in the target's folder, calls MarkSave, writes and flushes the temporary file, renames it
// over the target with the durable MoveFileEx and, on success, starts the document's new journal;
// on failure it calls CancelSaveMark before it deletes the temporary file.
struct IEditSaveMark : IUnknown {
  // Appends and flushes a "VNCMDSAV" chunk naming both files; S_FALSE without an open journal.
  STDMETHOD(MarkSave)(const char* temporaryPath, const char* targetPath) PURE;
  // Cuts the newest mark off again and flushes.
  STDMETHOD(CancelSaveMark)() PURE;
};

// What the last OpenJournal brought back, so that a restore can say what it could not.
struct EditJournalReplayOutcome {
  LONG replayed = 0;
  // The file ended in a record a kill tore, or in bytes that are no record: cut off.
  BOOL torn = FALSE;
  // The code of the command that could not be rebuilt, S_OK when none failed; the type name of
  // its record (a group's own), empty when unknown.
  HRESULT failure = S_OK;
  char failedCommand[129] = {};
  // The Title of the file's document record.
  char title[129] = {};
  // The journal stayed open at its end: later edits go on into it.
  BOOL open = FALSE;
};

struct IEditJournalReplay : IUnknown {
  STDMETHOD(GetReplayOutcome)(EditJournalReplayOutcome* out) PURE;
};

VS_INTERFACE_IID(IEditCommand, IID_IEditCommand);
VS_INTERFACE_IID(IEditCommandPersist, IID_IEditCommandPersist);
VS_INTERFACE_IID(IEditCommandList, IID_IEditCommandList);
VS_INTERFACE_IID(IEditCommandTarget, IID_IEditCommandTarget);
VS_INTERFACE_IID(IEnumEditCommand, IID_IEnumEditCommand);
VS_INTERFACE_IID(IEditHistory, IID_IEditHistory);
VS_INTERFACE_IID(IEditJournal, IID_IEditJournal);
VS_INTERFACE_IID(IEditSaveMark, IID_IEditSaveMark);
VS_INTERFACE_IID(IEditJournalReplay, IID_IEditJournalReplay);
