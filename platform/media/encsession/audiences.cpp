/*
 * Turns text definitions into audiences and hands them out by index.
 * AudienceManager::LoadAudiences gathers the files of a folder, Audience::Parse accepts or rejects
 * each one whole, and AudienceList holds those a caller has added. The manager and the list each
 * guard their vector with their own mutex; an audience's streams have no lock, as they are filled
 * in Parse before anyone else sees the object.
 */
#include "audiences.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vs::encsession {
namespace {

constexpr std::uintmax_t kLargestFile = 16 * 1024;
constexpr size_t kLongestLine = 512;

bool IsKey(const std::string& key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// A bit rate: 1 to 9 decimal digits, not 0.
bool ParseRate(const std::string& text, ULONG* rate) {
  // Nine digits stay below 2^32, so stoul cannot throw and the cast loses nothing.
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  *rate = static_cast<ULONG>(std::stoul(text));
  return *rate != 0;
}

// Sets `key` in `bag`: the bit rate as a number, anything else as text.
template <class B>
bool PutValue(B* bag, const std::string& key, const std::string& value) {
  if (key == "avgBitrate") {
    ULONG rate = 0;
    if (!ParseRate(value, &rate)) return false;
    return SUCCEEDED(bag->SetUInt(key.c_str(), rate));
  }
  return SUCCEEDED(bag->SetString(key.c_str(), value.c_str()));
}

}  // namespace

STDMETHODIMP Audience::GetStream(ULONG index, IHelixPropertyBag** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  // The result was nulled before this test, so a bad index leaves the caller with null.
  if (index >= streams_.size()) return E_INVALIDARG;
  *stream = Ref<PropertyBag>(streams_[index]).Detach();
  return S_OK;
}

// The pointer is borrowed from streams_ and is good only as long as the audience lives. With two
// streams of one type, the earlier in the file wins.
PropertyBag* Audience::StreamOf(const std::string& pluginType) const {
  for (const auto& s : streams_) {
    if (s->Text("pluginType") == pluginType) return s.Get();
  }
  return nullptr;
}

// Keys before the first "[stream]" line belong to the audience, later ones to the latest stream.
// So "avgBitrate=100000", "[stream]", "avgBitrate=64000" gives the audience 100000 and its stream
// 64000; nothing leads back to the audience.
Ref<Audience> Audience::Parse(const std::string& text) {
  Ref<Audience> audience(new Audience);
  audience->SetRecorded(false);  // what was read is no setting
  std::istringstream in(text);
  std::string line;
  PropertyBag* stream = nullptr;
  while (std::getline(in, line)) {
    // getline cuts at the line feed only, so a file with CRLF endings leaves a carriage return,
    // which the control character test below would reject.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kLongestLine) return {};
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    if (std::any_of(line.begin(), line.end(), [](char c) { return c != '\t' && static_cast<unsigned char>(c) < 0x20; })) {
      return {};
    }
    if (line.empty() || line[0] == '#') continue;
    if (line == "[stream]") {
      audience->streams_.emplace_back(new PropertyBag("stream"));
      stream = audience->streams_.back().Get();
      stream->SetRecorded(false);
      continue;
    }
    // The first equals sign splits, so "name=a=b" has the value "a=b". Nothing is trimmed: "name
    // =a" fails on the space in its key.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return {};
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (!IsKey(key)) return {};
    if (!(stream ? PutValue(stream, key, value) : PutValue(audience.Get(), key, value))) return {};
  }
  // Required values are checked only after the last line, since keys may come in any order.
  if (audience->Text("name").empty() || audience->NumberOr("avgBitrate", 0) == 0 || audience->streams_.empty()) return {};
  for (const auto& s : audience->streams_) {
    const std::string type = s->Text("pluginType");
    if ((type != "audioStream" && type != "videoStream") || s->Text("encodingType").empty() ||
        s->NumberOr("avgBitrate", 0) == 0) {
      return {};
    }
  }
  audience->SetRecorded(true);
  for (const auto& s : audience->streams_) s->SetRecorded(true);
  return audience;
}

STDMETHODIMP AudienceList::AddAudience(IHelixAudience* audience) {
  if (!audience) return E_POINTER;
  // Only the library's own audiences go into a list.
  auto* own = dynamic_cast<Audience*>(audience);
  if (!own) return E_INVALIDARG;
  const char* name = nullptr;
  own->GetString("name", &name);
  // A null name must not reach std::string, hence the empty text in its place.
  Record(std::string("add audience ") + (name ? name : ""));
  std::lock_guard guard(lock_);
  audiences_.push_back(Ref<Audience>::Share(own));
  return S_OK;
}

STDMETHODIMP AudienceList::GetAudience(ULONG index, IHelixAudience** audience) {
  if (!audience) return E_POINTER;
  *audience = nullptr;
  std::lock_guard guard(lock_);
  if (index >= audiences_.size()) return E_INVALIDARG;
  *audience = Ref<Audience>(audiences_[index]).Detach();
  return S_OK;
}

STDMETHODIMP_(ULONG) AudienceList::GetAudienceCount() {
  std::lock_guard guard(lock_);
  return static_cast<ULONG>(audiences_.size());
}

Ref<Audience> AudienceList::First() {
  std::lock_guard guard(lock_);
  return audiences_.empty() ? Ref<Audience>() : audiences_.front();
}

STDMETHODIMP AudienceManager::LoadAudiences(const char* folder) {
  if (!folder) return E_POINTER;
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // The extension is compared exactly, so "x.AUD" is passed over.
    if (it->is_regular_file(error) && it->path().extension() == ".aud") files.push_back(it->path());
  }
  // The audiences loaded earlier stay in place when the folder cannot be read.
  if (error) return E_FAIL;
  // Directory order is unspecified; sorting gives the same indexes on every load of the same
  // files.
  std::sort(files.begin(), files.end());
  std::vector<Ref<Audience>> loaded;
  for (const fs::path& file : files) {
    // An oversized, unreadable or damaged file is skipped and the others still load, so success
    // may leave an empty list.
    if (fs::file_size(file, error) > kLargestFile || error) continue;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (Ref<Audience> audience = Audience::Parse(text.str())) loaded.push_back(audience);
  }
  // Reading and parsing happen outside the lock; callers see either the whole old list or the
  // whole new one.
  std::lock_guard guard(lock_);
  audiences_ = std::move(loaded);
  return S_OK;
}

STDMETHODIMP AudienceManager::GetAudience(ULONG index, IHelixAudience** audience, ULONG) {
  if (!audience) return E_POINTER;
  *audience = nullptr;
  std::lock_guard guard(lock_);
  // A load between GetAudienceCount and this call may shorten the list, so an index within the
  // count can still fail.
  if (index >= audiences_.size()) return E_INVALIDARG;
  *audience = Ref<Audience>(audiences_[index]).Detach();
  return S_OK;
}

STDMETHODIMP_(ULONG) AudienceManager::GetAudienceCount() {
  std::lock_guard guard(lock_);
  return static_cast<ULONG>(audiences_.size());
}

}  // namespace vs::encsession
