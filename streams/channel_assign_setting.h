// The channel-assign settings objects "V CAIS  " and "V CAOS  ": two channel tables, the assign
// type chosen last, the dialog colours, and the "Speaker Assign" form while a dialog is open.
#pragma once

#include <memory>

#include "common/stream/channel_assign.h"
#include "common/stream/stream_attributes.h"
#include "common/stream/stream_object_base.h"
#include "streams/speaker_assign_form.h"

class ChannelAssignSetting final : public StreamObjectBase<IChannelAssignSetting> {
 public:
  static constexpr DWORD kSystemColour = 0xFF000000u;

  explicit ChannelAssignSetting(SpeakerAssignDirection direction);

  static HRESULT CreateInput(DWORD idLo, DWORD idHi, void** out);
  static HRESULT CreateOutput(DWORD idLo, DWORD idHi, void** out);

  // "VNBASE  " and the class id: the object; "VNATTR  ": its colour attributes.

  HRESULT SetTables(const ChannelTable* a, const ChannelTable* b) override;
  HRESULT GetTables(ChannelTable* a, ChannelTable* b) override;
  LONG ShowDialog(HWND__* owner) override;
  LONG Exchange(LONG save) override;

  // The dialog's side: opens the form on the tables (the dialog's creation), and closes it when
  // the window goes away. Exchange works on the open form.
  SpeakerAssignForm& OpenForm();
  SpeakerAssignForm* Form() { return form_.get(); }
  void CloseForm() { form_.reset(); }

  int AssignType() const { return assignType_; }
  // "DlgBackColor", "DlgTextColor", "CtrlBackColor", "CtrlTextColor", in that order.
  DWORD Colour(int index) const { return colours_[index]; }

 private:
  StreamId ClassId() const override;
  IStreamObject* FindInterface(const StreamId& id) override;
  void ReleaseContents() override { form_.reset(); }

  class Attributes final : public IStreamAttributes {
   public:
    explicit Attributes(ChannelAssignSetting& owner) : owner_(owner) {}
    LONG AddRef() override { return owner_.AddRef(); }
    LONG Release() override { return owner_.Release(); }
    HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override {
      return owner_.QueryInterface(idLo, idHi, out);
    }
    uint64_t GetClassId() override { return owner_.GetClassId(); }
    void Destroy(DWORD flags) override { owner_.Destroy(flags); }
    HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
    HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;

   private:
    ChannelAssignSetting& owner_;
  };

  ~ChannelAssignSetting() = default;
  ChannelTable& Edited() { return direction_ == SpeakerAssignDirection::Input ? tableA_ : tableB_; }

  SpeakerAssignDirection direction_;
  Attributes attributes_{*this};
  DWORD colours_[4] = {kSystemColour, kSystemColour, kSystemColour, kSystemColour};
  std::unique_ptr<SpeakerAssignForm> form_;
  int assignType_ = kAssignNone;
  ChannelTable tableA_;
  ChannelTable tableB_;
};
