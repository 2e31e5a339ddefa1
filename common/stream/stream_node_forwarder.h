// A stream that aggregates a base stream relays to it every IStreamNode operation it does not
// answer itself.
#pragma once

#include "common/stream/stream_node.h"

// `Node` is IStreamNode or an interface derived from it. The object overrides what it answers
// itself; Reserved and PinDisconnected do nothing unless overridden.
template <class Node>
class StreamNodeForwarder : public Node {
 public:
  // Every relay asks BaseNode() afresh and uses the result unchecked, so a null base stream would
  // crash here. BaseNode() must also return a different object: returning this one would make the
  // relay call itself without end.
  HRESULT SetOwner(IStreamObject* owner) override { return BaseNode()->SetOwner(owner); }
  LONG GetInputPinCount() override { return BaseNode()->GetInputPinCount(); }
  // The counted reference passes straight to the caller, who must release it; nothing is added or
  // dropped on the way.
  IStreamPin* GetInputPin(LONG index) override { return BaseNode()->GetInputPin(index); }
  LONG GetOutputPinCount() override { return BaseNode()->GetOutputPinCount(); }
  IStreamPin* GetOutputPin(LONG index) override { return BaseNode()->GetOutputPin(index); }
  const StreamFormat* GetOutputFormat(IStreamPin* pin) override { return BaseNode()->GetOutputFormat(pin); }
  const char* GetTypeText(IStreamPin* pin) override { return BaseNode()->GetTypeText(pin); }
  // The pin goes on unchanged, null included, so the base stream picks the default pin. An
  // override of a negotiation step that skips the base stream's version leaves the negotiation
  // kept there uninformed.
  HRESULT PinConnected(IStreamPin* pin) override { return BaseNode()->PinConnected(pin); }
  HRESULT Renegotiate(IStreamPin* pin) override { return BaseNode()->Renegotiate(pin); }
  HRESULT OfferFormats(IStreamPin* pin, const StreamFormat* formats, LONG count) override {
    return BaseNode()->OfferFormats(pin, formats, count);
  }
  HRESULT GetOfferedFormats(IStreamPin* pin, const StreamFormat** formats, LONG* count) override {
    return BaseNode()->GetOfferedFormats(pin, formats, count);
  }
  HRESULT GetChosenFormat(IStreamPin* pin, LONG* index) override { return BaseNode()->GetChosenFormat(pin, index); }
  HRESULT PassValue(IStreamPin* pin, DWORD value) override { return BaseNode()->PassValue(pin, value); }
  HRESULT ConnectComplete(IStreamPin* pin) override { return BaseNode()->ConnectComplete(pin); }
  HRESULT ConnectFailed(IStreamPin* pin) override { return BaseNode()->ConnectFailed(pin); }
  HRESULT GetDuration(IStreamPin* pin, StreamPosition* duration) override {
    return BaseNode()->GetDuration(pin, duration);
  }
  HRESULT GetPosition(IStreamPin* pin, StreamPosition* position) override {
    return BaseNode()->GetPosition(pin, position);
  }
  HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) override {
    return BaseNode()->SetPosition(pin, position);
  }
  // An override with work of its own still has to call the base stream, or the request stops here
  // instead of travelling upstream.
  HRESULT SetState(IStreamPin* pin, LONG state) override { return BaseNode()->SetState(pin, state); }
  LONG GetState(IStreamPin* pin) override { return BaseNode()->GetState(pin); }
  void Notify(IStreamPin* pin, DWORD a, DWORD b, DWORD c, DWORD d) override { BaseNode()->Notify(pin, a, b, c, d); }
  // The result goes back untouched, so VLS_E_NOT_TAKEN reaches the sender, which then offers the
  // same packet again.
  HRESULT Deliver(IStreamPin* pin, IAudioPacket* packet) override { return BaseNode()->Deliver(pin, packet); }
  void Reserved(IStreamPin*) override {}
  // Not relayed, so a lost partner goes unnoticed unless the derived stream overrides this.
  void PinDisconnected(IStreamPin*) override {}

 protected:
  // Protected, so outside code can't delete a stream through this type.
  ~StreamNodeForwarder() = default;
  // The base stream relayed to; set before the first operation arrives.
  virtual IStreamNode* BaseNode() const = 0;
};
