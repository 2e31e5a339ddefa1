// The interfaces of the engine's devices: event sources and their sink lists, the device worker,
// the renderers and captures the sound controllers drive, and the per-track players and recorders.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "common/wave/stream_position.h"
#include "kernel/types.h"

inline constexpr IID IID_IDeviceEventSource = {0xA234F993, 0x1AE1, 0x4366, {0x87, 0xFE, 0x2C, 0x5F, 0xC4, 0xE9, 0xDF, 0xF9}};
inline constexpr IID IID_IDeviceEventFire = {0xF5940116, 0x99B9, 0x4887, {0x9E, 0x03, 0xDF, 0x93, 0x8F, 0xCC, 0xAC, 0xDD}};
inline constexpr IID IID_IWindowSinkList = {0x55703E21, 0xF31C, 0x4784, {0x80, 0xCE, 0x97, 0x31, 0xDB, 0xFB, 0xCD, 0xE9}};
inline constexpr IID IID_IEventSinkList = {0x01471DBF, 0x6D06, 0x4EC5, {0x91, 0x48, 0xF0, 0x51, 0x21, 0xE0, 0x40, 0x7F}};
inline constexpr IID IID_IWorkerSinkList = {0x31D40A10, 0x4F82, 0x40B6, {0x98, 0x82, 0x0D, 0x04, 0xB4, 0x9F, 0x97, 0xA7}};
inline constexpr IID IID_IDeviceWorker = {0xA07C6941, 0x88ED, 0x4738, {0xB9, 0xF4, 0xA9, 0xA9, 0xC5, 0x78, 0xD6, 0x9E}};
inline constexpr IID IID_ISoundRenderer = {0x09057C5B, 0xA9CB, 0x41BD, {0x81, 0xAE, 0x4D, 0xE9, 0x25, 0x57, 0x0C, 0xC8}};
inline constexpr IID IID_ISoundDeviceInfo = {0x57276051, 0x6F2D, 0x4C45, {0xB3, 0xDD, 0x7A, 0xA2, 0x81, 0x5A, 0xA8, 0x6F}};
inline constexpr IID IID_ISoundCapture = {0xED31C5AE, 0x0BC3, 0x45B2, {0xB3, 0x7B, 0xF7, 0x29, 0x35, 0x9D, 0xFD, 0x66}};
inline constexpr IID IID_ISoundCtrlWindow = {0x30984279, 0x0A2E, 0x4AD0, {0xAF, 0xDB, 0xDB, 0x6B, 0x5E, 0x58, 0x7E, 0xD6}};
inline constexpr IID IID_ITrackIo = {0x8476F468, 0x6684, 0x4F90, {0xBF, 0xCD, 0xA9, 0x73, 0x6B, 0xB3, 0x25, 0x84}};

// Notification codes the devices fire.
inline constexpr LONG kNotifyEndOfData = 0x03EA00CB;
inline constexpr LONG kStatusInputOpen = 0x03EA01F5;
inline constexpr LONG kStatusInputClosed = 0x03EA01F6;
inline constexpr LONG kStatusRecording = 0x03EA01F7;
inline constexpr LONG kStatusPaused = 0x03EA01F8;

// Command codes shared by every worker.
inline constexpr WORD CmdQuit = 1;
inline constexpr WORD CmdRun = 2;
inline constexpr WORD CmdStop = 3;
inline constexpr WORD CmdPause = 4;
inline constexpr WORD CmdTick = 10;
inline constexpr WORD CmdNotify = 11;
inline constexpr WORD CmdError = 12;
inline constexpr WORD CmdThreadStart = 13;
inline constexpr WORD CmdThreadEnd = 14;

struct WindowSink {
  HWND window;
  UINT message;
  LPARAM lparam;
};

struct EventSink {
  HANDLE event;
  LONG* code;  // receives the code before the event is set
};

struct IDeviceWorker;

struct IDeviceEventSource : IUnknown {
  STDMETHOD(AddWindowSink)(HWND window, UINT message, LPARAM lparam) PURE;
  STDMETHOD(AddEventSink)(HANDLE event, LONG* code) PURE;
  STDMETHOD(AddWorkerSink)(IUnknown* worker) PURE;
  STDMETHOD(CopySinksTo)(IUnknown* target) PURE;
  STDMETHOD(RemoveAllSinks)() PURE;
};

struct IDeviceEventFire : IUnknown {
  STDMETHOD(Fire)(LONG code) PURE;
};

// The three sink lists share one shape.
template <typename Record>
struct ISinkList : IUnknown {
  // S_FALSE at the end, leaving *record alone.
  STDMETHOD(Next)(Record* record) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Add)(const Record* record) PURE;
  STDMETHOD(Clear)() PURE;
  // Removes every record with the same key (window handle, event handle or worker).
  STDMETHOD(Remove)(const Record* record) PURE;
  STDMETHOD(Clone)(ISinkList** out) PURE;
  STDMETHOD(CopyTo)(ISinkList* target) PURE;
};

using IWindowSinkList = ISinkList<WindowSink>;
using IEventSinkList = ISinkList<EventSink>;
using IWorkerSinkList = ISinkList<IDeviceWorker*>;

struct IDeviceWorker : IUnknown {
  STDMETHOD(StartWorker)(int priority, DWORD flags) PURE;
  STDMETHOD(StopWorker)() PURE;
  STDMETHOD_(DWORD, Suspend)() PURE;
  STDMETHOD_(DWORD, Resume)() PURE;
  STDMETHOD_(BOOL, SetPriority)(int priority) PURE;
  STDMETHOD_(LONG, IsRunning)() PURE;
  STDMETHOD(SetTimeout)(DWORD milliseconds) PURE;
  STDMETHOD_(DWORD, GetTimeout)() PURE;
  STDMETHOD(AddWaitHandle)(HANDLE handle, WORD code) PURE;
  STDMETHOD(RemoveWaitHandle)(HANDLE handle) PURE;
  STDMETHOD_(LONG, PostCommand)(WORD code, LONG value, LONG extra) PURE;
  STDMETHOD_(LONG, SendCommand)(WORD code, LONG value, LONG extra) PURE;
  STDMETHOD_(LONG, SendCommandTimeout)(WORD code, LONG value, LONG extra, DWORD milliseconds) PURE;
  // Runs on the worker thread only.
  STDMETHOD_(LONG, HandleCommand)(WORD code, LONG value, LONG extra) PURE;
};

struct ISoundRenderer : IUnknown {
  STDMETHOD(SetMultiTrack)(IUnknown* song) PURE;
  STDMETHOD(Open)() PURE;
  STDMETHOD(Close)() PURE;
  STDMETHOD(Run)() PURE;
  STDMETHOD(Pause)() PURE;
  STDMETHOD(Stop)() PURE;
  STDMETHOD_(LONG, GetState)() PURE;
  // Frames heard since the device opened.
  STDMETHOD_(uint64_t, GetPosition)() PURE;
  STDMETHOD(GetPeakLevels)(LONG* levels) PURE;
  STDMETHOD(GetCounters)(LONG* first, LONG* second) PURE;
  STDMETHOD(ReadAhead)() PURE;
  STDMETHOD(Flush)() PURE;
  STDMETHOD(FillAhead)() PURE;
  STDMETHOD_(LONG, AllHaveRoom)() PURE;
  STDMETHOD_(LONG, AllDrained)() PURE;
  STDMETHOD_(LONG, AllReachedEnd)() PURE;
  STDMETHOD(SetPlayRange)(const int64_t* start, const int64_t* end) PURE;
};

struct ISoundDeviceInfo : IUnknown {
  // Pointer-wide, so that a window handle passes uncut.
  STDMETHOD(SetDeviceInfo)(LONG_PTR value) PURE;
};

struct IEnumStreamInstance;

struct ISoundCapture : IUnknown {
  STDMETHOD(SetMultiTrack)(IUnknown* song) PURE;
  STDMETHOD(Open)() PURE;
  STDMETHOD(Close)() PURE;
  STDMETHOD(Run)() PURE;
  STDMETHOD(Pause)() PURE;
  STDMETHOD(Stop)() PURE;
  STDMETHOD(SetMode)(LONG mode) PURE;
  STDMETHOD_(LONG, GetState)() PURE;
  STDMETHOD_(uint64_t, GetRecordedFrames)() PURE;
  STDMETHOD(GetRecordInfo)(LONG value) PURE;
  STDMETHOD(GetLevels)(LONG* left, LONG* right) PURE;
  STDMETHOD(GetRecordedSize)(uint64_t* size) PURE;
  STDMETHOD(FlushRecorders)() PURE;
  STDMETHOD_(LONG, AllRecordersIdle)() PURE;
};

struct ISoundCtrlWindow : IUnknown {
  STDMETHOD(GetRecordedStreams)(IEnumStreamInstance** out) PURE;
};

struct IDataStream;

// One track's player (reads ahead on the controller's thread, mixes on the device's) or recorder
// (takes captured data on the device's thread, writes it on the controller's). Each side uses its
// own methods; the other side's answer E_NOTIMPL.
struct ITrackIo : IUnknown {
  // Player: track, the track data as the device wants it, output channels, block and read-ahead
  // durations.
  STDMETHOD(OpenPlayer)(IUnknown* track, const StreamFormat* format, WORD outputChannels,
                        const StreamPosition* block, const StreamPosition* readAhead) PURE;
  // Recorder: track, the captured format, the song's bits, block duration and block count.
  STDMETHOD(OpenRecorder)(IUnknown* track, const StreamFormat* source, WORD songBits,
                          const StreamPosition* block, LONG blockCount) PURE;
  STDMETHOD(ReadAhead)() PURE;
  STDMETHOD(Restart)() PURE;
  STDMETHOD(FillAhead)() PURE;
  // Adds the next frames into an interleaved float bus; *largest rises to the bus bytes produced.
  STDMETHOD(MixInto)(float* bus, DWORD busBytes, DWORD* largest) PURE;
  // Recorder: captured bytes in the source format; *taken gets the bytes accepted.
  STDMETHOD(Take)(const void* data, DWORD bytes, DWORD* taken) PURE;
  STDMETHOD_(void, Finish)(LONG flag) PURE;
  STDMETHOD(WriteBlock)() PURE;
  STDMETHOD_(LONG, FramesBuffered)() PURE;
  STDMETHOD_(void, Abort)(LONG code) PURE;
  STDMETHOD_(LONG, HasRoom)() PURE;
  STDMETHOD_(LONG, Idle)() PURE;
  STDMETHOD_(LONG, Drained)() PURE;
  STDMETHOD_(LONG, ReachedEnd)() PURE;
  STDMETHOD(SetPlayRange)(const int64_t* start, const int64_t* end) PURE;
  STDMETHOD(GetDataStream)(IDataStream** out) PURE;
  STDMETHOD(GetFormat)(DWORD* rate, WORD* bits, WORD* channels) PURE;
  STDMETHOD(GetTrackId)(LONG* id) PURE;
};

VS_INTERFACE_IID(IDeviceEventSource, IID_IDeviceEventSource);
VS_INTERFACE_IID(IDeviceEventFire, IID_IDeviceEventFire);
VS_INTERFACE_IID(IWindowSinkList, IID_IWindowSinkList);
VS_INTERFACE_IID(IEventSinkList, IID_IEventSinkList);
VS_INTERFACE_IID(IWorkerSinkList, IID_IWorkerSinkList);
VS_INTERFACE_IID(IDeviceWorker, IID_IDeviceWorker);
VS_INTERFACE_IID(ISoundRenderer, IID_ISoundRenderer);
VS_INTERFACE_IID(ISoundDeviceInfo, IID_ISoundDeviceInfo);
VS_INTERFACE_IID(ISoundCapture, IID_ISoundCapture);
VS_INTERFACE_IID(ISoundCtrlWindow, IID_ISoundCtrlWindow);
VS_INTERFACE_IID(ITrackIo, IID_ITrackIo);
