// The "Advanced Settings" dialog (template 154): a writer's (or a filter's) own property page in its
// upper part and, below it, the mixdown choices: mix all tracks through the mixer, the output
// channel layout and, for WAV, the Copyright Info tags. With a file helper every change of the
// mixdown rebuilds the page from a fresh conversion, and OK checks that the conversion can be
// written; without one (the split-waveform tool) no check is made.
#pragma once

#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "common/fileio/file_helper_interface.h"
#include "ui/framework/dialog.h"
#include "ui/property_page.h"

inline constexpr DWORD kChannelMaskNotSet = 0x80000000u;

// The output channel masks offered for a format, in list order.
std::vector<DWORD> OutputChannelMasks(LONG formatCode);
// "Mono" for 1, else the names of the set bits in bit order ("L, R, C"), bit i named through
// `order[i]`.
std::string OutputChannelText(DWORD mask, const BYTE order[6]);
// The help topic of a format's settings.
DWORD AdvancedHelpTopic(LONG formatCode);

class SaveAdvancedDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 154;
  explicit SaveAdvancedDialog(CWnd* parent = nullptr);
  ~SaveAdvancedDialog() override;

  // Keeps the page (one reference) unless one is kept already or `page` is null.
  void SetPage(IPropertyPage* page);
  // The target, its format code and the writer settings to start from.
  void SetSource(const std::string& fileName, LONG formatCode, ISaveObject* settings);
  // The document's audio-information block, for Copyright Info.
  void SetInformation(void** items, WORD* count);
  // The settings as the dialog left them; E_FAIL when there are none or `out` is null.
  HRESULT CopySettings(ISaveObject** out) const;

  // Set by the caller before DoModal, read after it.
  IFileHelper* fileHelper = nullptr;
  WORD bitsPerSample = 16;
  LONG channelLimit = 2;
  LONG mixAll = 0;
  LONG copyrightOffered = 0;
  LONG channelIndex = 0;
  DWORD channelMask = kChannelMaskNotSet;
  LONG mixAllEnabled = 1;
  LONG mixdownShown = 1;

  const RECT& PageRect() const { return pageRect_; }
  IPropertyPage* Page() const { return page_.Get(); }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnMixAll();
  void OnChannelChange();
  void OnCopyright();
  void OnHelp();
  LRESULT OnDestroy(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void FillChannels();
  // Page information without its strings: the page's size in pixels.
  SIZE PageSize() const;
  void LayOutAroundPage(SIZE page);
  void ActivatePage();
  void ReleasePage();
  void RebuildPage();
  // The check box and the channel entry into mixAll, channelIndex and channelMask.
  void ReadChoices();
  void SelectMask(DWORD mask);
  bool CanConvert() const;

  struct Choices {
    LONG mixAll;
    LONG channelIndex;
    DWORD channelMask;
  };
  Choices given_{};
  void** infoItems_ = nullptr;
  WORD* infoCount_ = nullptr;
  vs::com::ComPtr<ISaveObject> settings_;
  std::string fileName_;
  LONG formatCode_ = -1;
  vs::com::ComPtr<IPropertyPage> page_;
  RECT pageRect_{};
  bool pageActive_ = false;
};
