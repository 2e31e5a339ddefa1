// Stream objects joined into chains by pins. Every stream offers IStreamNode ("VNSTRM  "); its pins
// are "VNSTPN  " objects, and a base stream ("VNBSTM  ") that it aggregates keeps the pins, runs the
// format negotiation and relays what the stream does not answer itself to the neighbour.
//
// Requests about the whole stream (format, duration, position, state) travel upstream from the sink;
// packets travel downstream with Deliver. A receiver that answers VLS_E_NOT_TAKEN kept nothing and
// is offered the same packet again.
#pragma once

#include "common/stream/stream_object.h"
#include "common/wave/stream_position.h"

class IAudioPacket;
class IStreamPin;

inline constexpr StreamId kInterfaceStream("VNSTRM  ");
inline constexpr StreamId kClassBaseStream("VNBSTM  ");
inline constexpr StreamId kClassBaseStream2("VNBSTM2 ");
inline constexpr StreamId kClassStandardPin("VNSTPN  ");
inline constexpr StreamId kInterfacePin("VNPIN   ");
inline constexpr StreamId kInterfaceRunLock("V SRLK  ");

inline constexpr LONG kPinInput = 1;
inline constexpr LONG kPinOutput = 2;

// States that SetState carries upstream.
inline constexpr LONG kStreamStop = 0;
inline constexpr LONG kStreamRun = 1;
inline constexpr LONG kStreamClose = 6;

// A stream's formats, lent to its base stream for negotiations (not owned by it). A format list is
// an array of StreamFormat headers, each pointing to its own format bytes.
class IOutputFormatList {
 public:
  // Called with 0 before FindFormat and GetFormats.
  virtual void BeginFormats(DWORD value) = 0;
  // The outcome: an index into this stream's own offer, or -1 when the negotiation failed. Indices
  // outside the offer are ignored.
  virtual void SelectFormat(LONG index) = 0;
  // Chooses one of `count` offered formats: 0 with the index in *count, or E_FAIL with -1.
  virtual HRESULT FindFormat(const StreamFormat* formats, LONG* count) = 0;
  // The formats this stream offers downstream, possibly derived from those it was offered.
  virtual HRESULT GetFormats(const StreamFormat* offered, LONG offeredCount, const StreamFormat** formats,
                             LONG* count) = 0;
  virtual ~IOutputFormatList() = default;
};

// Operations 6 on take the pin through which the request arrives; null is the stream's default pin
// (its first input, or its first output when it has none).
class IStreamNode : public IStreamObject {
 public:
  // The object that holds the stream in a chain (not counted).
  virtual HRESULT SetOwner(IStreamObject* owner) = 0;
  virtual LONG GetInputPinCount() = 0;
  // A counted pin; null for an index outside the list.
  virtual IStreamPin* GetInputPin(LONG index) = 0;
  virtual LONG GetOutputPinCount() = 0;
  virtual IStreamPin* GetOutputPin(LONG index) = 0;
  // The stream's format as seen through the pin; an all-zero record when nobody answers.
  virtual const StreamFormat* GetOutputFormat(IStreamPin* pin) = 0;
  // Eight characters, not terminated; eight blanks when nobody answers.
  virtual const char* GetTypeText(IStreamPin* pin) = 0;
  // Negotiation (see BaseStream).
  virtual HRESULT PinConnected(IStreamPin* pin) = 0;
  virtual HRESULT Renegotiate(IStreamPin* pin) = 0;
  virtual HRESULT OfferFormats(IStreamPin* pin, const StreamFormat* formats, LONG count) = 0;
  virtual HRESULT GetOfferedFormats(IStreamPin* pin, const StreamFormat** formats, LONG* count) = 0;
  virtual HRESULT GetChosenFormat(IStreamPin* pin, LONG* index) = 0;
  virtual HRESULT PassValue(IStreamPin* pin, DWORD value) = 0;
  virtual HRESULT ConnectComplete(IStreamPin* pin) = 0;
  virtual HRESULT ConnectFailed(IStreamPin* pin) = 0;
  // In the unit the caller put in the record.
  virtual HRESULT GetDuration(IStreamPin* pin, StreamPosition* duration) = 0;
  virtual HRESULT GetPosition(IStreamPin* pin, StreamPosition* position) = 0;
  virtual HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) = 0;
  // A failure further upstream leaves the previous state in place and is returned.
  virtual HRESULT SetState(IStreamPin* pin, LONG state) = 0;
  virtual LONG GetState(IStreamPin* pin) = 0;
  virtual void Notify(IStreamPin* pin, DWORD a, DWORD b, DWORD c, DWORD d) = 0;
  virtual HRESULT Deliver(IStreamPin* pin, IAudioPacket* packet) = 0;
  virtual void Reserved(IStreamPin* pin) = 0;
  // A pin of this stream lost its partner.
  virtual void PinDisconnected(IStreamPin* pin) = 0;

 protected:
  ~IStreamNode() = default;
};

class IBaseStream : public IStreamNode {
 public:
  virtual IStreamObject* GetOwner() = 0;
  // The stream that aggregates this one (not counted); set once, before pins are added.
  virtual void SetOuter(IStreamNode* outer) = 0;
  // A new pin owned by the outer stream (direction 1 input, any other output); its index, or -1.
  virtual LONG AddPin(LONG direction) = 0;
  // Counts a pin made elsewhere and appends it; its index, or -1 for null.
  virtual LONG AttachPin(LONG direction, IStreamPin* pin) = 0;
  // Disconnects and releases the pin; E_FAIL for an index not below the count.
  virtual HRESULT RemovePin(LONG direction, DWORD index) = 0;
  // The pin across the stream (input i against output i); not counted, null when none.
  virtual IStreamPin* FindOppositePin(IStreamPin* pin) = 0;
  // The one format offered without a format source (not owned); non-null makes the stream an end
  // point of negotiations instead of a relay.
  virtual void SetOwnFormat(const StreamFormat* format) = 0;
  // Only on "VNBSTM2 ".
  virtual void SetFormatSource(IOutputFormatList* source) = 0;

 protected:
  ~IBaseStream() = default;
};

// Relayed operations take the caller: from the pin's own stream they go to the partner, from
// anybody else to the own stream, naming this pin.
class IStreamPin : public IStreamObject {
 public:
  virtual LONG GetDirection() = 0;
  virtual const StreamFormat* GetOutputFormat(IStreamObject* caller) = 0;
  virtual const char* GetTypeText(IStreamObject* caller) = 0;
  // With a pin: makes it the partner and tells the own stream. With the own stream: confirms the
  // connection to the partner. E_FAIL for a second partner.
  virtual HRESULT Connect(IStreamObject* peer) = 0;
  virtual HRESULT Renegotiate(IStreamObject* caller) = 0;
  virtual HRESULT OfferFormats(IStreamObject* caller, const StreamFormat* formats, LONG count) = 0;
  virtual HRESULT GetOfferedFormats(IStreamObject* caller, const StreamFormat** formats, LONG* count) = 0;
  virtual HRESULT GetChosenFormat(IStreamObject* caller, LONG* index) = 0;
  virtual HRESULT PassValue(IStreamObject* caller, DWORD value) = 0;
  virtual HRESULT ConnectComplete(IStreamObject* caller) = 0;
  virtual HRESULT ConnectFailed(IStreamObject* caller) = 0;
  // Both sides lose each other; each stream hears PinDisconnected.
  virtual void Disconnect() = 0;
  // E_FAIL unconnected.
  virtual HRESULT GetDuration(IStreamObject* caller, StreamPosition* duration) = 0;
  virtual HRESULT GetPosition(IStreamObject* caller, StreamPosition* position) = 0;
  virtual HRESULT SetPosition(IStreamObject* caller, StreamPosition* position) = 0;
  virtual HRESULT SetState(IStreamObject* caller, LONG state) = 0;
  virtual HRESULT Notify(IStreamObject* caller, DWORD a, DWORD b, DWORD c, DWORD d) = 0;
  // 0 unconnected.
  virtual HRESULT Deliver(IStreamObject* caller, IAudioPacket* packet) = 0;
  // Counted, or null.
  virtual IStreamPin* GetPartner() = 0;
  virtual IStreamNode* GetPinOwner() = 0;
  virtual void SetPinOwner(IStreamNode* owner) = 0;
  virtual void SetDirection(LONG direction) = 0;

 protected:
  ~IStreamPin() = default;
};

// The chain owner's lock, lent to the streams it holds: a plain part of the owner, not counted.
class IStreamRunLock : public IStreamObject {
 public:
  // 0 when granted; time-out 0 tries, -1 waits.
  virtual HRESULT Lock(LONG timeout) = 0;
  virtual HRESULT Unlock() = 0;
  virtual DWORD GetValue() = 0;

 protected:
  ~IStreamRunLock() = default;
};
