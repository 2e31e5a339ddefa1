// Target audiences: text files of a folder, each an audience with its name, average bit rate and
// streams ("pluginType" "audioStream" or "videoStream", "encodingType", "avgBitrate").
#pragma once

#include <string>
#include <vector>

#include "objects.h"

namespace vs::encsession {

class Audience final : public Bag<IHelixAudience> {
 public:
  Audience() : Bag("audience") {}
  STDMETHODIMP GetStream(ULONG index, IHelixPropertyBag** stream) override;
  STDMETHODIMP_(ULONG) GetStreamCount() override { return static_cast<ULONG>(streams_.size()); }

  // Null for a damaged definition.
  static Ref<Audience> Parse(const std::string& text);
  // The first stream of `pluginType`, or null.
  PropertyBag* StreamOf(const std::string& pluginType) const;

 private:
  std::vector<Ref<PropertyBag>> streams_;
};

class AudienceList final : public Bag<IHelixAudienceList> {
 public:
  AudienceList() : Bag("audiences") {}
  STDMETHODIMP AddAudience(IHelixAudience* audience) override;
  STDMETHODIMP GetAudience(ULONG index, IHelixAudience** audience) override;
  STDMETHODIMP_(ULONG) GetAudienceCount() override;
  // The first audience, or null.
  Ref<Audience> First();

 private:
  std::mutex lock_;
  std::vector<Ref<Audience>> audiences_;
};

class AudienceManager final : public RefCounted<IHelixAudienceManager> {
 public:
  STDMETHODIMP LoadAudiences(const char* folder) override;
  STDMETHODIMP GetAudience(ULONG index, IHelixAudience** audience, ULONG flags) override;
  STDMETHODIMP_(ULONG) GetAudienceCount() override;

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IHelixAudienceManager; }

 private:
  std::mutex lock_;
  std::vector<Ref<Audience>> audiences_;
};

}  // namespace vs::encsession
