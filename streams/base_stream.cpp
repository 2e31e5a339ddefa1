/*
 * Keeps a stream's input and output pins and passes each request from one pin to the pin of the
 * same index on the other side. Connection work is steered by role_: while it is kDeciding or
 * kRenegotiating the stream answers format questions itself, and when idle or relaying it hands
 * them on. A new connection enters through PinConnected and a changed one through Renegotiate; for
 * an output pin both end in OfferThrough, while an input pin waits for OfferFormats and then
 * ConnectComplete or ConnectFailed. Calls to pins carry Outer() as the caller, so an aggregating
 * stream is seen instead of this object.
 */
#include "streams/base_stream.h"

#include <new>

#include "streams/pin.h"
#include "streams/streams_library.h"

namespace {

// Handed out by address when no pin lies across, so it must have static lifetime.
const StreamFormat kNoFormat{0, 0, 0, 0, 0, nullptr};
constexpr char kNoTypeText[] = "        ";

// GetPartner hands over a reference, which is given back at once because only the partner's
// existence matters here.
bool HasPartner(IStreamPin* pin) {
  IStreamPin* partner = pin ? pin->GetPartner() : nullptr;
  if (!partner) {
    return false;
  }
  partner->Release();
  return true;
}

}  // namespace

// Both ids make the same class; whichever was asked for, the object's ClassId is
// kClassBaseStream2.
HRESULT BaseStream::Create(DWORD idLo, DWORD idHi, void** out) {
  const StreamId id(idLo, idHi);
  return CreateOwnObject<BaseStream>(id == kClassBaseStream || id == kClassBaseStream2, out);
}

IStreamObject* BaseStream::FindInterface(const StreamId& id) {
  return id == kInterfaceStream || id == kClassBaseStream || id == kClassBaseStream2 ? Self() : nullptr;
}

// Disconnects each pin before giving up the list's reference, so the pin is still alive during the
// call. Clearing afterwards drops the pointers that are no longer owned.
void BaseStream::ReleaseContents() {
  for (std::vector<IStreamPin*>* list : {&inputs_, &outputs_}) {
    for (IStreamPin* pin : *list) {
      pin->Disconnect();
      pin->Release();
    }
    list->clear();
  }
}

// Stored without AddRef, so this object does not keep its owner alive.
HRESULT BaseStream::SetOwner(IStreamObject* owner) {
  owner_ = owner;
  return S_OK;
}

IStreamObject* BaseStream::GetOwner() { return owner_; }

LONG BaseStream::GetInputPinCount() { return static_cast<LONG>(inputs_.size()); }

LONG BaseStream::GetOutputPinCount() { return static_cast<LONG>(outputs_.size()); }

// The caller receives a reference of its own and must release it. The negative test has to come
// first, since a LONG of -1 would turn into a huge vector index.
IStreamPin* BaseStream::GetInputPin(LONG index) {
  if (index < 0 || index >= GetInputPinCount()) {
    return nullptr;
  }
  inputs_[index]->AddRef();
  return inputs_[index];
}

IStreamPin* BaseStream::GetOutputPin(LONG index) {
  if (index < 0 || index >= GetOutputPinCount()) {
    return nullptr;
  }
  outputs_[index]->AddRef();
  return outputs_[index];
}

// Null makes Outer() fall back to this object. The pointer is not counted, and pins added earlier
// keep the owner they were given.
void BaseStream::SetOuter(IStreamNode* outer) { outer_ = outer; }

// Creates a standard pin through the manager, or directly when there is none yet. Every direction
// other than kPinInput counts as output. The reference from creation passes to the list, and the
// result is the index within that one list: the second output gives 1 however many inputs exist.
LONG BaseStream::AddPin(LONG direction) {
  void* made = nullptr;
  IStreamManager* manager = streams::Services().Manager();
  const HRESULT result = manager ? manager->CreateObject(kClassStandardPin.lo, kClassStandardPin.hi, &made)
                                 : StandardPin::Create(kClassStandardPin.lo, kClassStandardPin.hi, &made);
  if (FAILED(result) || !made) {
    return -1;
  }
  auto* pin = static_cast<IStreamPin*>(made);
  pin->SetDirection(direction == kPinInput ? kPinInput : kPinOutput);
  pin->SetPinOwner(Outer());
  std::vector<IStreamPin*>& list = List(direction == kPinInput ? kPinInput : kPinOutput);
  list.push_back(pin);
  return static_cast<LONG>(list.size()) - 1;
}

// Takes a reference of its own, unlike AddPin, which keeps the one from creation. The pin's
// direction and owner are left as they are, so the caller must have set them.
LONG BaseStream::AttachPin(LONG direction, IStreamPin* pin) {
  if (!pin) {
    return -1;
  }
  pin->AddRef();
  std::vector<IStreamPin*>& list = List(direction == kPinInput ? kPinInput : kPinOutput);
  list.push_back(pin);
  return static_cast<LONG>(list.size()) - 1;
}

HRESULT BaseStream::RemovePin(LONG direction, DWORD index) {
  std::vector<IStreamPin*>& list = List(direction == kPinInput ? kPinInput : kPinOutput);
  if (index >= list.size()) {
    return E_FAIL;
  }
  // The pin leaves the list and any negotiation before Disconnect, so calls that come back from it
  // no longer find the pin here. The local pointer still holds the list's reference until Release.
  // Later pins move down by one, which changes their pairing with the other side.
  IStreamPin* pin = list[index];
  list.erase(list.begin() + index);
  if (negotiating_ == pin) {
    EndRole();
  }
  pin->Disconnect();
  pin->Release();
  return S_OK;
}

// Pairs pins by index and returns the pointer without a reference. With inputs A and B and the
// single output C, A gives C, C gives A and B gives null. A null pin selects the first input, or
// the first output if there are no inputs.
IStreamPin* BaseStream::FindOppositePin(IStreamPin* pin) {
  if (!pin) {
    return !inputs_.empty() ? inputs_.front() : !outputs_.empty() ? outputs_.front() : nullptr;
  }
  for (size_t i = 0; i < inputs_.size(); ++i) {
    if (inputs_[i] == pin) {
      return i < outputs_.size() ? outputs_[i] : nullptr;
    }
  }
  for (size_t i = 0; i < outputs_.size(); ++i) {
    if (outputs_[i] == pin) {
      return i < inputs_.size() ? inputs_[i] : nullptr;
    }
  }
  return nullptr;
}

void BaseStream::SetOwnFormat(const StreamFormat* format) { ownFormat_ = format; }

void BaseStream::SetFormatSource(IOutputFormatList* source) { formatSource_ = source; }

void BaseStream::EndRole() {
  role_ = kIdle;
  negotiating_ = nullptr;
}

// A format source does not stop a stream from relaying; only an own format does.
IStreamPin* BaseStream::RelayTarget(IStreamPin* pin) {
  IStreamPin* opposite = FindOppositePin(pin);
  return !ownFormat_ && HasPartner(opposite) ? opposite : nullptr;
}

const StreamFormat* BaseStream::GetOutputFormat(IStreamPin* pin) {
  IStreamPin* opposite = FindOppositePin(pin);
  return opposite ? opposite->GetOutputFormat(Caller()) : &kNoFormat;
}

const char* BaseStream::GetTypeText(IStreamPin* pin) {
  IStreamPin* opposite = FindOppositePin(pin);
  return opposite ? opposite->GetTypeText(Caller()) : kNoTypeText;
}

// Runs the offering side in fixed order: offer, read the choice, tell the pin and the outer node,
// then end the role. A format source replaces the own format entirely; if it fails, an empty list
// is still offered so that the other side gives its answer.
HRESULT BaseStream::OfferThrough(IStreamPin* pin, bool disconnectOnFailure) {
  const StreamFormat* formats = ownFormat_;
  LONG count = ownFormat_ ? 1 : 0;
  if (formatSource_) {
    formatSource_->BeginFormats(0);
    formats = nullptr;
    count = 0;
    if (FAILED(formatSource_->GetFormats(nullptr, 0, &formats, &count))) {
      formats = nullptr;
      count = 0;
    }
  }
  pin->OfferFormats(Caller(), formats, count);
  // Starts at 0 and the call's result is not looked at, so an answer that leaves the index
  // unwritten counts as the first format.
  LONG chosen = 0;
  pin->GetChosenFormat(Caller(), &chosen);
  // A relay between may have derived another list: any index but -1 is a choice in it.
  if (chosen < 0) {
    pin->ConnectFailed(Caller());
    Outer()->ConnectFailed(pin);
    if (disconnectOnFailure) {
      pin->Disconnect();
    }
    EndRole();
    chosen_ = -1;
    if (formatSource_) {
      formatSource_->SelectFormat(-1);
    }
    return E_FAIL;
  }
  // The outer node is told while the role is still set. If the call reaches this object's
  // ConnectComplete, it therefore stops here instead of travelling on to the opposite pin. EndRole
  // follows in case the outer node did not pass the call down.
  pin->ConnectComplete(Caller());
  Outer()->ConnectComplete(pin);
  EndRole();
  chosen_ = chosen;
  if (formatSource_) {
    formatSource_->SelectFormat(chosen);
  }
  return S_OK;
}

HRESULT BaseStream::PinConnected(IStreamPin* pin) {
  if (!pin) {
    return E_POINTER;
  }
  if (IStreamPin* opposite = RelayTarget(pin)) {
    // The stream owning the data beyond negotiates anew across this one.
    role_ = kRelaying;
    negotiating_ = pin;
    // If this brings a Renegotiate back for the opposite pin, kRelaying turns it into a Connect on
    // the newly joined pin, which has no negotiation behind it yet.
    const HRESULT result = opposite->Renegotiate(Caller());
    EndRole();
    return result;
  }
  // A call arriving with a role already set belongs to a running negotiation, so Connect is not
  // sent again.
  if (role_ == kIdle) {
    role_ = kDeciding;
    negotiating_ = pin;
    if (FAILED(pin->Connect(Caller()))) {
      pin->Disconnect();
      EndRole();
      return E_FAIL;
    }
  }
  // For an input, role_ stays set after the return, so that the upstream offer is judged by this
  // stream.
  if (pin->GetDirection() == kPinInput) {
    return S_OK;  // the offer comes from upstream
  }
  return OfferThrough(pin, true);
}

HRESULT BaseStream::Renegotiate(IStreamPin* pin) {
  // Stops the recursion when the request comes back round to the stream that started it.
  if (role_ == kRenegotiating) {
    return S_OK;
  }
  IStreamPin* opposite = RelayTarget(pin);
  if (opposite && role_ == kRelaying) {
    return opposite->Connect(Caller());
  }
  if (opposite && role_ == kIdle) {
    return opposite->Renegotiate(Caller());
  }
  if (!pin) {
    pin = FindOppositePin(nullptr);
    if (!pin) {
      return E_FAIL;
    }
  }
  // The role is set before the call, so questions arriving during it are answered here.
  if (role_ == kIdle) {
    role_ = kRenegotiating;
    negotiating_ = pin;
    if (FAILED(pin->Renegotiate(Caller()))) {
      EndRole();
      return E_FAIL;
    }
  }
  if (pin->GetDirection() == kPinInput) {
    return S_OK;  // lasts until ConnectComplete or ConnectFailed
  }
  return OfferThrough(pin, false);
}

// The result is S_OK even for a refusal; the verdict lies in chosen_, which GetChosenFormat
// reports.
HRESULT BaseStream::OfferFormats(IStreamPin* pin, const StreamFormat* formats, LONG count) {
  if (Deciding()) {
    if (formatSource_) {
      formatSource_->BeginFormats(0);
      // Goes in as the list length and comes back as the match. With three formats only 0 to 2 are
      // accepted; 3 or a failure becomes -1.
      LONG index = count;
      const HRESULT result = formats && count > 0 ? formatSource_->FindFormat(formats, &index) : E_FAIL;
      chosen_ = SUCCEEDED(result) && index >= 0 && index < count ? index : -1;
      formatSource_->SelectFormat(chosen_);
    } else {
      // Without a source, a stream with its own format refuses the offer, and one without takes
      // the first entry.
      chosen_ = ownFormat_ || count <= 0 ? -1 : 0;
    }
    return S_OK;
  }
  IStreamPin* opposite = FindOppositePin(pin);
  if (!opposite) {
    return S_OK;
  }
  if (!formatSource_) {
    return opposite->OfferFormats(Caller(), formats, count);
  }
  // A relaying stream with a source offers its own derived list onward, and an empty one if
  // deriving fails.
  formatSource_->BeginFormats(0);
  const StreamFormat* derived = nullptr;
  LONG derivedCount = 0;
  if (FAILED(formatSource_->GetFormats(formats, count, &derived, &derivedCount))) {
    derived = nullptr;
    derivedCount = 0;
  }
  opposite->OfferFormats(Caller(), derived, derivedCount);
  // The choice is made downstream, in the derived list; no index of the own offer fits it.
  chosen_ = derivedCount;
  formatSource_->SelectFormat(derivedCount);
  return S_OK;
}

HRESULT BaseStream::GetOfferedFormats(IStreamPin* pin, const StreamFormat** formats, LONG* count) {
  if (Deciding()) {
    if (!formats || !count) {
      return E_POINTER;
    }
    *formats = ownFormat_;
    *count = ownFormat_ ? 1 : 0;
    return S_OK;
  }
  IStreamPin* opposite = FindOppositePin(pin);
  return opposite ? opposite->GetOfferedFormats(Caller(), formats, count) : S_OK;
}

HRESULT BaseStream::GetChosenFormat(IStreamPin* pin, LONG* index) {
  if (Deciding()) {
    if (!index) {
      return E_POINTER;
    }
    *index = chosen_;
    return S_OK;
  }
  IStreamPin* opposite = FindOppositePin(pin);
  return opposite ? opposite->GetChosenFormat(Caller(), index) : S_OK;
}

HRESULT BaseStream::PassValue(IStreamPin* pin, DWORD value) {
  if (Deciding()) {
    return S_OK;
  }
  IStreamPin* opposite = FindOppositePin(pin);
  return opposite ? opposite->PassValue(Caller(), value) : S_OK;
}

HRESULT BaseStream::ConnectComplete(IStreamPin* pin) {
  // Saved first because EndRole resets it. Only an idle or relaying stream passes the news on; a
  // deciding one is the end of the chain.
  const Role was = role_;
  EndRole();
  if (was == kIdle || was == kRelaying) {
    IStreamPin* opposite = FindOppositePin(pin);
    return opposite ? opposite->ConnectComplete(Caller()) : S_OK;
  }
  return S_OK;
}

HRESULT BaseStream::ConnectFailed(IStreamPin* pin) {
  const Role was = role_;
  // Copied because EndRole clears the member before Disconnect is called, which lets calls caused
  // by Disconnect find the stream idle.
  IStreamPin* negotiating = negotiating_;
  IStreamPin* opposite = FindOppositePin(pin);
  switch (was) {
    case kIdle:
      EndRole();
      return opposite ? opposite->ConnectFailed(Caller()) : S_OK;
    case kRelaying:
      if (opposite) {
        opposite->ConnectFailed(Caller());
      }
      EndRole();
      if (negotiating) {
        negotiating->Disconnect();
      }
      return S_OK;
    case kDeciding:
      EndRole();
      if (negotiating) {
        negotiating->Disconnect();
      }
      return S_OK;
    // A failed renegotiation leaves the existing connection in place, unlike a failed new one.
    case kRenegotiating:
      EndRole();
      return S_OK;
  }
  return S_OK;
}

// The end of the chain answers zero. The pointer is checked only there; otherwise it is passed on
// as it came.
HRESULT BaseStream::GetDuration(IStreamPin* pin, StreamPosition* duration) {
  IStreamPin* opposite = FindOppositePin(pin);
  if (opposite) {
    return opposite->GetDuration(Caller(), duration);
  }
  if (!duration) {
    return E_POINTER;
  }
  duration->value = 0;
  return S_OK;
}

HRESULT BaseStream::GetPosition(IStreamPin* pin, StreamPosition* position) {
  IStreamPin* opposite = FindOppositePin(pin);
  if (opposite) {
    return opposite->GetPosition(Caller(), position);
  }
  if (!position) {
    return E_POINTER;
  }
  position->value = 0;
  return S_OK;
}

HRESULT BaseStream::SetPosition(IStreamPin* pin, StreamPosition* position) {
  IStreamPin* opposite = FindOppositePin(pin);
  if (opposite) {
    return opposite->SetPosition(Caller(), position);
  }
  if (!position) {
    return E_POINTER;
  }
  position->value = 0;
  return S_OK;
}

// The new state is stored before forwarding, so GetState already shows it during the call. If
// state 1 is to become 2 and the far side fails, 1 is restored.
HRESULT BaseStream::SetState(IStreamPin* pin, LONG state) {
  const LONG previous = state_;
  state_ = state;
  IStreamPin* opposite = FindOppositePin(pin);
  if (!opposite) {
    return S_OK;
  }
  const HRESULT result = opposite->SetState(Caller(), state);
  if (FAILED(result)) {
    state_ = previous;
  }
  return result;
}

LONG BaseStream::GetState(IStreamPin*) { return state_; }

void BaseStream::Notify(IStreamPin* pin, DWORD a, DWORD b, DWORD c, DWORD d) {
  if (IStreamPin* opposite = FindOppositePin(pin)) {
    opposite->Notify(Caller(), a, b, c, d);
  }
}

// Without a pin across the packet has nowhere to go, so this fails where most other relays report
// success.
HRESULT BaseStream::Deliver(IStreamPin* pin, IAudioPacket* packet) {
  IStreamPin* opposite = FindOppositePin(pin);
  return opposite ? opposite->Deliver(Caller(), packet) : E_FAIL;
}

void BaseStream::Reserved(IStreamPin*) {}

// A disconnected pin keeps its place in the list, so the index pairing holds.
void BaseStream::PinDisconnected(IStreamPin*) {}
