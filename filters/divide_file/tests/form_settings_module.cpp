// A writer module for the tests of the writers' settings rules: a writer that keeps the bytes as
// they come, with a settings container holding one integer "form" and a page whose class is that of
// the IC recorder's or the DSS writer's page (chosen by VS_FORM_KIND), so the divide-file filter
// applies those writers' rules to it and stores the result in its profile.
#include <cstring>

#include "common/stream/stream_profile.h"
#include "modules/skeleton/stream_module.h"
#include "modules/skeleton/stream_writer_base.h"
#include "modules/skeleton/writer_settings.h"
#include "modules/skeleton/writer_settings_page.h"

namespace {

#if VS_FORM_KIND == 1
// Both branches define the same five names, so the classes below compile unchanged for either
// writer. kSection and kFormKey have to match what the settings test reads back, here "DSS_Format"
// under "DivideFile\DssWriter".
constexpr StreamId kWriter("VNDSSW  ");
constexpr StreamId kContainer("VNDSSWC ");
constexpr StreamId kPage("VNDSSWS ");
constexpr char kFormKey[] = "DSS_Format";
constexpr char kSection[] = "DssWriter";
#else
constexpr StreamId kWriter("VNRPXW  ");
constexpr StreamId kContainer("VNRPXWC ");
constexpr StreamId kPage("VNRPXWS ");
constexpr char kFormKey[] = "rpx_Form";
constexpr char kSection[] = "RpxWriter";
#endif

// Keeps the form in one integer that travels two ways: Persist moves it to and from the profile,
// SetAttribute and GetAttribute exchange it under kFormKey. Other attribute keys go to the base
// class.
class FormSettings final : public UnlistedWriterSettings {
 public:
  HRESULT Persist(IStreamProfile* profile, LONG save) override {
    if (!profile) return E_POINTER;
    profile->OpenSection(kSection, save ? 1 : 0);
    if (save) {
      profile->WriteInt(kFormKey, form_);
    } else {
      // A profile without the value loads as 0, replacing whatever form_ held before.
      form_ = profile->GetInt(kFormKey, 0);
    }
    profile->CloseSection();
    return S_OK;
  }
  LONG IsEqual(IStreamObject* other) override {
    // The cast below rests on this class id: kContainer is the id FormSettings reports as its own.
    // An object that yields no such container counts as unequal, and the one obtained is released
    // after the comparison.
    WriterSettingsContainer* container = FromObject(other, kContainer);
    if (!container) return 0;
    const LONG equal = static_cast<FormSettings*>(container)->form_ == form_ ? 1 : 0;
    container->Release();
    return equal;
  }
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override {
    // A form key with the wrong type, a null value or fewer than four bytes also falls through to
    // the base class; form_ then keeps its value.
    if (!key || std::strcmp(key, kFormKey) != 0 || type != kAttributeInt || !value || size < 4) {
      return WriterSettingsContainer::SetAttribute(key, type, value, size);
    }
    std::memcpy(&form_, value, 4);
    return S_OK;
  }
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override {
    if (!key || std::strcmp(key, kFormKey) != 0) return WriterSettingsContainer::GetAttribute(key, type, value, size);
    // size works both ways: it brings in the buffer's capacity, which must be at least 4, and
    // takes back the 4 bytes used.
    if (!value || !size || *size < 4) return E_FAIL;
    std::memcpy(value, &form_, 4);
    *size = 4;
    return S_OK;
  }

 protected:
  StreamId ClassId() const override { return kContainer; }
  const char* Section() const override { return kSection; }
  const char* ProfileValue() const override { return "Format"; }
  const char* FormatKey() const override { return "Form_Format"; }
  StreamId WriterClassId() const override { return kWriter; }
  const char* Extension() const override { return "frm"; }
  std::string Description() const override { return "form " + std::to_string(form_); }
  WriterSettingsContainer* NewCopy() const override {
    auto* copy = new FormSettings();
    copy->SetFormatBytes(FormatBytes().data(), FormatBytes().size());
    // The base class knows nothing of form_, so it is copied by hand; without this line a copy of
    // form 42 would start at 0 and IsEqual would tell the two apart.
    copy->form_ = form_;
    return copy;
  }

 private:
  int32_t form_ = 0;
};

class FormSettingsPage final : public WriterSettingsPage {
 public:
  FormSettingsPage() : WriterSettingsPage(new FormSettings()) {}
  // Nothing is exchanged here, so the form changes through the container's Persist and
  // SetAttribute alone.
  HRESULT Exchange(LONG) override { return S_OK; }
  LONG CanApply() override { return 1; }

 protected:
  StreamId ClassId() const override { return kPage; }
  StreamId ContainerClassId() const override { return kContainer; }
};

class FormWriter final : public StreamWriterBase {
 public:
  // Construction nests: the writer makes its page, and the page makes the FormSettings it edits.
  FormWriter() : StreamWriterBase(new FormSettingsPage()) {}

 protected:
  StreamId ClassId() const override { return kWriter; }
  bool WantedFormat(const WaveFormat&, const WaveFormat&, WaveFormat*) const override { return false; }
};

HRESULT CreateWriter(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<FormWriter>(kWriter, idLo, idHi, out);
}
HRESULT CreateSettings(DWORD idLo, DWORD idHi, void** out) {
  return CreateStreamObject<FormSettings>(kContainer, idLo, idHi, out);
}

// The definition below keeps the addresses of both records, so they need static storage and must
// live as long as the module.
StreamClassInfo writer = MakeClassRecord(100, kWriter, kCategoryWriter, &CreateWriter, &NoUnload, "Form Test Writer",
                                         "", "frm", "Form Files (*.frm)");
StreamClassInfo settings = MakeClassRecord(100, kContainer, kCategoryContainer, &CreateSettings, &NoUnload,
                                           "Form Test Container", nullptr, nullptr, nullptr);

const StreamModuleDefinition definition{StreamModuleShape::WriterWithContainer, &writer, &settings, 123, 100, {}, false};

}  // namespace

const StreamModuleDefinition& ThisStreamModule() { return definition; }
