/*
 * Joins two streams by passing calls between them, with the `caller` argument deciding the
 * direction. A stream calls its own pin, which calls the partner pin with itself as caller; the
 * partner doesn't recognise that caller as its owner and hands the call to its own stream.
 * Formats, state, positions and packets all travel this way through Relay. Connect and Disconnect
 * work in steps that call back into the same pins, so partner_ is changed before others are told.
 */
#include "streams/pin.h"

#include <new>


namespace {

// Relay hands out the address of this object, so it needs static lifetime.
const StreamFormat kNoFormat{0, 0, 0, 0, 0, nullptr};
constexpr char kNoTypeText[] = "        ";

}  // namespace

HRESULT StandardPin::Create(DWORD idLo, DWORD idHi, void** out) {
  return CreateOwnObject<StandardPin>(StreamId(idLo, idHi) == kClassStandardPin, out);
}

// A pin answers for its stream's interfaces too.
HRESULT StandardPin::QueryInterface(DWORD idLo, DWORD idHi, void** out) {
  const HRESULT own = StreamObjectBase::QueryInterface(idLo, idHi, out);
  // Only E_NOINTERFACE is passed on to the stream; success and other errors are the pin's own
  // answer.
  if (own != E_NOINTERFACE || !owner_) return own;
  return owner_->QueryInterface(idLo, idHi, out);
}

void StandardPin::ReleaseContents() {
  if (IStreamPin* partner = partner_) {
    // Cleared before the release, so a call coming back into this pin finds it unconnected. The
    // owner isn't released because it was never counted.
    partner_ = nullptr;
    partner->Release();
  }
}

// For streams A and B with pins a and b: A calls a with caller A, a calls b with caller a, and b
// calls B with caller b. `unconnected` is returned when the needed side is missing, be it the
// partner or the owner.
template <typename Result, typename Outward, typename Inward>
Result StandardPin::Relay(IStreamObject* caller, Result unconnected, Outward outward, Inward inward) {
  if (caller == static_cast<IStreamObject*>(owner_)) {
    return partner_ ? outward(partner_) : unconnected;
  }
  return owner_ ? inward(owner_) : unconnected;
}

LONG StandardPin::GetDirection() { return direction_; }

const StreamFormat* StandardPin::GetOutputFormat(IStreamObject* caller) {
  return Relay<const StreamFormat*>(
      caller, &kNoFormat, [&](IStreamPin* partner) { return partner->GetOutputFormat(this); },
      [&](IStreamNode* stream) { return stream->GetOutputFormat(this); });
}

const char* StandardPin::GetTypeText(IStreamObject* caller) {
  return Relay<const char*>(
      caller, kNoTypeText, [&](IStreamPin* partner) { return partner->GetTypeText(this); },
      [&](IStreamNode* stream) { return stream->GetTypeText(this); });
}

HRESULT StandardPin::Connect(IStreamObject* peer) {
  if (!peer) {
    return E_POINTER;
  }
  // Ends the handshake: when the partner's stream confirms in turn, the call arrives here with the
  // partner that is already held.
  if (partner_ && peer == static_cast<IStreamObject*>(partner_)) {
    return S_OK;
  }
  if (peer == static_cast<IStreamObject*>(owner_)) {
    // The own stream confirms its new connection to the partner.
    return partner_ ? partner_->Connect(this) : E_FAIL;
  }
  // Taking a second partner would leave the first one pointing at this pin.
  if (partner_) {
    return E_FAIL;
  }
  void* pin = nullptr;
  // A pin without a stream can't connect, and a reference gained from the query must then be given
  // back.
  if (FAILED(peer->QueryInterface(kInterfacePin.lo, kInterfacePin.hi, &pin)) || !pin || !owner_) {
    if (pin) {
      static_cast<IStreamPin*>(pin)->Release();
    }
    return E_FAIL;
  }
  // The reference from the query becomes the count on the partner, dropped in Disconnect or
  // ReleaseContents. It is stored before PinConnected so that the stream can already reach the
  // partner through this pin, for example to confirm by calling Connect with itself.
  partner_ = static_cast<IStreamPin*>(pin);
  return owner_->PinConnected(this);
}

HRESULT StandardPin::Renegotiate(IStreamObject* caller) {
  return Relay<HRESULT>(
      caller, S_OK, [&](IStreamPin* partner) { return partner->Renegotiate(this); },
      [&](IStreamNode* stream) { return stream->Renegotiate(this); });
}

HRESULT StandardPin::OfferFormats(IStreamObject* caller, const StreamFormat* formats, LONG count) {
  return Relay<HRESULT>(
      caller, S_OK, [&](IStreamPin* partner) { return partner->OfferFormats(this, formats, count); },
      [&](IStreamNode* stream) { return stream->OfferFormats(this, formats, count); });
}

// Unconnected, this reports S_OK without touching `formats` or `count`, so callers should set them
// beforehand. The same holds for the index in GetChosenFormat.
HRESULT StandardPin::GetOfferedFormats(IStreamObject* caller, const StreamFormat** formats, LONG* count) {
  return Relay<HRESULT>(
      caller, S_OK, [&](IStreamPin* partner) { return partner->GetOfferedFormats(this, formats, count); },
      [&](IStreamNode* stream) { return stream->GetOfferedFormats(this, formats, count); });
}

HRESULT StandardPin::GetChosenFormat(IStreamObject* caller, LONG* index) {
  return Relay<HRESULT>(
      caller, S_OK, [&](IStreamPin* partner) { return partner->GetChosenFormat(this, index); },
      [&](IStreamNode* stream) { return stream->GetChosenFormat(this, index); });
}

HRESULT StandardPin::PassValue(IStreamObject* caller, DWORD value) {
  return Relay<HRESULT>(
      caller, S_OK, [&](IStreamPin* partner) { return partner->PassValue(this, value); },
      [&](IStreamNode* stream) { return stream->PassValue(this, value); });
}

HRESULT StandardPin::ConnectComplete(IStreamObject* caller) {
  return Relay<HRESULT>(
      caller, S_OK, [&](IStreamPin* partner) { return partner->ConnectComplete(this); },
      [&](IStreamNode* stream) { return stream->ConnectComplete(this); });
}

HRESULT StandardPin::ConnectFailed(IStreamObject* caller) {
  return Relay<HRESULT>(
      caller, S_OK, [&](IStreamPin* partner) { return partner->ConnectFailed(this); },
      [&](IStreamNode* stream) { return stream->ConnectFailed(this); });
}

void StandardPin::Disconnect() {
  IStreamPin* partner = partner_;
  if (!partner) {
    return;
  }
  // Cleared first so the mutual calls end: the partner's Disconnect asks this pin for its partner,
  // gets null and doesn't call back. The partner's stream therefore hears of the break before this
  // pin's own stream does.
  partner_ = nullptr;
  // A pin that refused this one as a second partner stays with its own.
  IStreamPin* back = partner->GetPartner();
  if (back == this) {
    partner->Disconnect();
  }
  // GetPartner returned a counted reference. When it is this pin, it also keeps the pin alive
  // while the partner drops its count.
  if (back) {
    back->Release();
  }
  partner->Release();
  if (owner_) {
    owner_->PinDisconnected(this);
  }
}

// Fails when unconnected, unlike most relayed calls, since nobody would fill in the duration.
// GetPosition does the same.
HRESULT StandardPin::GetDuration(IStreamObject* caller, StreamPosition* duration) {
  return Relay<HRESULT>(
      caller, E_FAIL, [&](IStreamPin* partner) { return partner->GetDuration(this, duration); },
      [&](IStreamNode* stream) { return stream->GetDuration(this, duration); });
}

HRESULT StandardPin::GetPosition(IStreamObject* caller, StreamPosition* position) {
  return Relay<HRESULT>(
      caller, E_FAIL, [&](IStreamPin* partner) { return partner->GetPosition(this, position); },
      [&](IStreamNode* stream) { return stream->GetPosition(this, position); });
}

HRESULT StandardPin::SetPosition(IStreamObject* caller, StreamPosition* position) {
  return Relay<HRESULT>(
      caller, S_OK, [&](IStreamPin* partner) { return partner->SetPosition(this, position); },
      [&](IStreamNode* stream) { return stream->SetPosition(this, position); });
}

HRESULT StandardPin::SetState(IStreamObject* caller, LONG state) {
  return Relay<HRESULT>(
      caller, S_OK, [&](IStreamPin* partner) { return partner->SetState(this, state); },
      [&](IStreamNode* stream) { return stream->SetState(this, state); });
}

HRESULT StandardPin::Notify(IStreamObject* caller, DWORD a, DWORD b, DWORD c, DWORD d) {
  // Relay needs an HRESULT from both directions; the comma yields S_OK inward, whatever the
  // stream's Notify does.
  return Relay<HRESULT>(
      caller, S_OK, [&](IStreamPin* partner) { return partner->Notify(this, a, b, c, d); },
      [&](IStreamNode* stream) { return stream->Notify(this, a, b, c, d), S_OK; });
}

// Without a partner the packet is dropped and the stream still gets S_OK, so it can run on
// unconnected.
HRESULT StandardPin::Deliver(IStreamObject* caller, IAudioPacket* packet) {
  return Relay<HRESULT>(
      caller, S_OK, [&](IStreamPin* partner) { return partner->Deliver(this, packet); },
      [&](IStreamNode* stream) { return stream->Deliver(this, packet); });
}

// The caller must release the returned pin; null means unconnected. GetPinOwner follows the same
// rule.
IStreamPin* StandardPin::GetPartner() {
  if (partner_) {
    partner_->AddRef();
  }
  return partner_;
}

IStreamNode* StandardPin::GetPinOwner() {
  if (owner_) {
    owner_->AddRef();
  }
  return owner_;
}

// The stream isn't counted, so it must be cleared here or outlive the pin's use of it.
void StandardPin::SetPinOwner(IStreamNode* owner) { owner_ = owner; }

// Every value other than kPinInput becomes kPinOutput.
void StandardPin::SetDirection(LONG direction) { direction_ = direction == kPinInput ? kPinInput : kPinOutput; }
