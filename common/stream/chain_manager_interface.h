// The chain manager "VNMANG  ": builds one chain of a reader, effectors and a writer or renderer,
// runs it through the writer's control on a worker of its own and passes every member's
// notifications to one window.
#pragma once

#include "com/guid.h"
#include "common/stream/stream_node.h"
#include "kernel/types.h"

class ISourceInfo;

inline constexpr StreamId kClassChainManager("VNMANG  ");
inline constexpr StreamId kInterfaceChainBuilder("VNMANAD ");
inline constexpr StreamId kInterfaceWriterOptions("V GOBF  ");
inline constexpr StreamId kInterfaceVolumeControl("V VCTL  ");
inline constexpr StreamId kClassDmoWrapper("VNDMOWRP");

// The interfaces a playback renderer may offer; nothing in the system registers such a renderer.
class IWriterOptions : public IStreamObject {
 public:
  virtual HRESULT SetOption(DWORD value) = 0;
  virtual HRESULT SetOption2(DWORD first, DWORD second) = 0;

 protected:
  ~IWriterOptions() = default;
};

class IVolumeControl : public IStreamObject {
 public:
  virtual HRESULT SetVolume(DWORD volume) = 0;
  virtual DWORD GetVolume() = 0;

 protected:
  ~IVolumeControl() = default;
};

// A stream that wraps a DMO effect: opened with the effect's class id and a zero GUID.
class IDmoWrapper : public IStreamNode {
 public:
  virtual HRESULT OpenDmo(const GUID* dmoClass, const GUID* reserved) = 0;

 protected:
  ~IDmoWrapper() = default;
};

class IChainManager : public IStreamObject {
 public:
  virtual HRESULT Reserved1(DWORD) = 0;
  // Ids blank for "by extension"; empty paths count as none. A failure leaves the manager as it was.
  virtual HRESULT Build(DWORD readerLo, DWORD readerHi, const char* source, DWORD writerLo, DWORD writerHi,
                        const char* destination) = 0;
  // Without a destination the chain plays through the wave output renderer.
  virtual HRESULT Open(const char* source, const char* destination) = 0;
  virtual HRESULT Reserved4(DWORD, DWORD) = 0;
  virtual HRESULT Reserved5(DWORD) = 0;
  // Takes the chain down; 0.
  virtual HRESULT Reset() = 0;
  // From *start on, the first member answering the id (counted); *start then lies past it.
  virtual HRESULT FindMember(DWORD idLo, DWORD idHi, void** out, LONG* start) = 0;
  // Takes over the caller's reference; streams get the manager as their owner.
  virtual HRESULT AddMember(IStreamObject* member) = 0;
  virtual LONG GetMemberCount() = 0;
  // Not counted; null outside the list.
  virtual IStreamObject* GetMember(LONG index) = 0;
  virtual LONG GetPositionMs() = 0;
  virtual LONG SetPositionMs(LONG milliseconds) = 0;
  virtual LONG GetDurationMs() = 0;
  // Queued to the manager's worker, which calls the writer's control.
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Seek(LONG milliseconds) = 0;
  virtual void SetVolume(DWORD volume) = 0;
  virtual DWORD GetVolume() = 0;
  virtual void Reserved20(DWORD) = 0;
  virtual LONG Reserved21() = 0;
  // Ten band gains in dB.
  virtual void SetEqBands(const double* gains) = 0;
  // Non-zero bypasses the equalizer.
  virtual void SetEqBypass(DWORD bypass) = 0;
  virtual void SetEqLevel(double level) = 0;
  virtual LONG ForwardOption(DWORD value) = 0;
  virtual LONG ForwardOption2(DWORD first, DWORD second) = 0;
  virtual DWORD IsVbr() = 0;
  virtual DWORD GetState() = 0;
  // Message 0 removes the window.
  virtual HRESULT SetNotifyWindow(HWND window, UINT message, LONG lParam) = 0;
  // Of the file at `path`, or of the chain's reader without one; counted.
  virtual HRESULT GetSourceInfo(const char* path, ISourceInfo** out) = 0;
  // The writer's settings page ("VNSTNG  "), counted.
  virtual HRESULT GetWriterSettings(void** out) = 0;

 protected:
  ~IChainManager() = default;
};

class IChainBuilder : public IStreamObject {
 public:
  virtual HRESULT AddMember(IStreamObject* member) = 0;
  virtual HRESULT FindMember(DWORD idLo, DWORD idHi, void** out, LONG* start) = 0;
  virtual LONG GetMemberCount() = 0;
  virtual IStreamObject* GetMember(LONG index) = 0;
  virtual HRESULT RemoveMember(IStreamObject* member) = 0;
  virtual HRESULT RemoveMemberAt(LONG index) = 0;
  virtual HRESULT CreateObject(DWORD idLo, DWORD idHi, void** out) = 0;
  virtual HRESULT OpenReader(const char* path, DWORD idLo, DWORD idHi, void** out) = 0;
  virtual HRESULT OpenWriter(const char* path, DWORD idLo, DWORD idHi, void** out) = 0;
  // The first free output pin of `upstream` to the first free input pin of `downstream`.
  virtual HRESULT Connect(IStreamNode* upstream, IStreamNode* downstream) = 0;
  // The worker for a chain assembled by hand.
  virtual HRESULT PrepareRun() = 0;
  // Each takes the slot's new object (not counted, not added); the old one leaves the members.
  virtual HRESULT SetControl(IStreamObject* object) = 0;
  virtual HRESULT SetReader(IStreamObject* object) = 0;
  virtual HRESULT SetWriter(IStreamObject* object) = 0;
  virtual HRESULT SetVolumeControl(IStreamObject* object) = 0;
  virtual HRESULT SetOptionInterface(IStreamObject* object) = 0;
  virtual HRESULT SetEqControl(IStreamObject* object) = 0;
  virtual HRESULT SetEffector(IStreamObject* object) = 0;
  // The slot's object, counted; E_FAIL when empty.
  virtual HRESULT GetControl(IStreamObject** out) = 0;
  virtual HRESULT GetReader(IStreamObject** out) = 0;
  virtual HRESULT GetWriter(IStreamObject** out) = 0;
  virtual HRESULT GetVolumeControl(IStreamObject** out) = 0;
  virtual HRESULT GetOptionInterface(IStreamObject** out) = 0;
  virtual HRESULT GetEqControl(IStreamObject** out) = 0;
  virtual HRESULT GetEffector(IStreamObject** out) = 0;
  // The effector that Build puts before a playback renderer.
  virtual void SetEffectorClass(DWORD idLo, DWORD idHi) = 0;
  // Used when the effector class is blank: the DMO effect wrapped before the renderer.
  virtual void SetDmoClass(const GUID* dmoClass) = 0;

 protected:
  ~IChainBuilder() = default;
};
