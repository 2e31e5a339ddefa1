// The library's object shapes: a reference count with a query for the object's IIDs, and a
// property bag of named flags, numbers, doubles and texts that every bag-shaped object shares.
#pragma once

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "media/encsession/helix_sdk.h"
#include "recorder.h"

namespace vs::encsession {

// Objects start with one reference, owned by whoever called new, and delete themselves when the
// count reaches zero. The protected destructor keeps them off the stack and away from a plain
// delete.
template <class Interface>
class RefCounted : public Interface {
 public:
  RefCounted() = default;
  // A copy would be a second object with a count unrelated to the references held on the first.
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && !Answers(iid)) return E_NOINTERFACE;
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // Kept in a local because refs_ no longer exists after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~RefCounted() = default;
  // The IIDs besides IUnknown's that the object answers.
  virtual bool Answers(REFIID) const { return false; }

 private:
  std::atomic<ULONG> refs_{1};
};

// Holds one reference; null-safe.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Adds no reference, which suits the result of new. A pointer borrowed from a caller must go
  // through Share, or its owner's reference would be released here.
  explicit Ref(T* p) : p_(p) {}  // takes over a reference
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Ref& operator=(const Ref& o) {
    if (o.p_) o.p_->AddRef();
    Reset();
    p_ = o.p_;
    return *this;
  }
  ~Ref() { Reset(); }
  static Ref Share(T* p) {
    if (p) p->AddRef();
    return Ref(p);
  }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands out a new reference.
  T* Detach() {
    // The Ref's own reference moves to the caller and the Ref becomes empty. Code that must keep
    // its object detaches from a copy, as Job::GetMetadata does.
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

// The kind says which member is current: number for flags and numbers, real for doubles, text for
// texts. Changing the kind leaves the other members as they were, so check it before reading.
struct Value {
  enum class Kind { kFlag, kNumber, kDouble, kText } kind = Kind::kNumber;
  LONGLONG number = 0;
  double real = 0;
  std::string text;
};

// The bag slots over a map of values; `kind` names the object in the record.
template <class Interface>
class Bag : public RefCounted<Interface> {
 public:
  // With no IIDs given, the object answers only to IUnknown.
  explicit Bag(std::string kind, std::initializer_list<IID> iids = {}) : kind_(std::move(kind)), iids_(iids) {}

  STDMETHODIMP GetBool(const char* name, BOOL* value) override {
    LONGLONG n = 0;
    if (!value || !Number(name, &n)) return E_FAIL;
    *value = n != 0;
    return S_OK;
  }
  // Any true value is stored as 1, so the record shows 0 or 1.
  STDMETHODIMP SetBool(const char* name, BOOL value) override { return Put(name, Value::Kind::kFlag, value ? 1 : 0); }
  STDMETHODIMP GetInt(const char* name, LONG* value) override { return GetNumber(name, value); }
  STDMETHODIMP SetInt(const char* name, LONG value) override { return Put(name, Value::Kind::kNumber, value); }
  STDMETHODIMP GetUInt(const char* name, ULONG* value) override { return GetNumber(name, value); }
  STDMETHODIMP SetUInt(const char* name, ULONG value) override { return Put(name, Value::Kind::kNumber, value); }
  STDMETHODIMP GetInt64(const char* name, LONGLONG* value) override { return GetNumber(name, value); }
  STDMETHODIMP SetInt64(const char* name, LONGLONG value) override { return Put(name, Value::Kind::kNumber, value); }
  STDMETHODIMP GetDouble(const char* name, double* value) override {
    std::lock_guard guard(lock_);
    const Value* v = Find(name);
    if (!value || !v || v->kind == Value::Kind::kText) return E_FAIL;
    *value = v->kind == Value::Kind::kDouble ? v->real : double(v->number);
    return S_OK;
  }
  STDMETHODIMP SetDouble(const char* name, double value) override {
    if (!name) return E_POINTER;
    char text[64];
    std::snprintf(text, sizeof text, "%.8f", value);
    if (recorded_) Record("set " + kind_ + " " + name + " " + text);
    std::lock_guard guard(lock_);
    Value& v = values_[name];
    v.kind = Value::Kind::kDouble;
    v.real = value;
    return S_OK;
  }
  // The pointer leads into the stored text and outlives the lock. It is good until that name is
  // set again, Copy replaces the values or the bag is destroyed.
  STDMETHODIMP GetString(const char* name, const char** value) override {
    std::lock_guard guard(lock_);
    const Value* v = Find(name);
    if (!value || !v || v->kind != Value::Kind::kText) return E_FAIL;
    *value = v->text.c_str();
    return S_OK;
  }
  STDMETHODIMP SetString(const char* name, const char* value) override {
    if (!name || !value) return E_POINTER;
    if (recorded_) Record("set " + kind_ + " " + name + " " + value);
    std::lock_guard guard(lock_);
    // Creates the entry or overwrites it whatever its kind, so a name has one value and the last
    // setter wins.
    Value& v = values_[name];
    v.kind = Value::Kind::kText;
    v.text = value;
    return S_OK;
  }

  // For the library itself.
  std::string Text(const std::string& name, const std::string& fallback = {}) const {
    // Returns a copy made under the lock, so the result stays valid whatever happens to the bag. A
    // name holding a number gives the fallback.
    std::lock_guard guard(lock_);
    const Value* v = Find(name.c_str());
    return v && v->kind == Value::Kind::kText ? v->text : fallback;
  }
  LONGLONG NumberOr(const std::string& name, LONGLONG fallback) const {
    LONGLONG n = 0;
    return Number(name.c_str(), &n) ? n : fallback;
  }
  void Copy(const Bag& other) {
    // Locks both bags without a fixed order, so two bags copying each other cannot deadlock. The
    // other bag must not be this one, whose mutex would be locked twice. Kind, IIDs and recording
    // stay as they are.
    std::scoped_lock guard(lock_, other.lock_);
    values_ = other.values_;
  }
  const std::string& KindName() const { return kind_; }
  void SetRecorded(bool recorded) { recorded_ = recorded; }

 protected:
  bool Answers(REFIID iid) const override {
    for (const IID& known : iids_) {
      if (known == iid) return true;
    }
    return false;
  }

 private:
  // The caller must hold lock_ and may use the result only while holding it. A null name counts as
  // not found.
  const Value* Find(const char* name) const {
    if (!name) return nullptr;
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : &it->second;
  }
  // Takes the lock itself, so it must not be called with lock_ held. Doubles lose their fraction
  // toward zero: 2.9 gives 2 and -2.9 gives -2. On false, out is untouched.
  bool Number(const char* name, LONGLONG* out) const {
    std::lock_guard guard(lock_);
    const Value* v = Find(name);
    if (!v || v->kind == Value::Kind::kText) return false;
    *out = v->kind == Value::Kind::kDouble ? static_cast<LONGLONG>(v->real) : v->number;
    return true;
  }
  template <class T>
  HRESULT GetNumber(const char* name, T* value) {
    LONGLONG n = 0;
    if (!value || !Number(name, &n)) return E_FAIL;
    *value = static_cast<T>(n);
    return S_OK;
  }
  // Shared by the flag and integer setters. SetInt("avgBitrate", 64000) on a bag of kind "bag"
  // records "set bag avgBitrate 64000".
  HRESULT Put(const char* name, Value::Kind kind, LONGLONG number) {
    if (!name) return E_POINTER;
    if (recorded_) Record("set " + kind_ + " " + name + " " + std::to_string(number));
    std::lock_guard guard(lock_);
    Value& v = values_[name];
    v.kind = kind;
    v.number = number;
    return S_OK;
  }

  std::string kind_;
  std::vector<IID> iids_;
  std::atomic<bool> recorded_{true};
  // Mutable so that the const readers can lock it. Record is called before it is taken.
  mutable std::mutex lock_;
  std::map<std::string, Value> values_;
};

using PropertyBag = Bag<IHelixPropertyBag>;

}  // namespace vs::encsession
