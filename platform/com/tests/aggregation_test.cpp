/*
 * Tests the reference counting of CUnknown objects, alone and inside an outer object, and that of
 * ComPtr. Outer creates an Inner with itself as owner, keeps the inner's non-delegating unknown
 * and forwards unknown interfaces to it. The tests compare both counts after each step, and two
 * global counters show destruction once the objects are gone.
 */
#include <gtest/gtest.h>

#include "com/aggregation.h"
#include "com/com_ptr.h"

namespace {

struct IInner : IUnknown {
  STDMETHOD_(int, InnerValue)() = 0;
};
struct IOuter : IUnknown {
  STDMETHOD_(int, OuterValue)() = 0;
};
constexpr IID IID_IInner = {0x6A1F3E20, 0x11D2, 0x4C55, {0x8E, 0x01, 0x3B, 0x7A, 0x90, 0x44, 0x12, 0x01}};
constexpr IID IID_IOuter = {0x6A1F3E20, 0x11D2, 0x4C55, {0x8E, 0x01, 0x3B, 0x7A, 0x90, 0x44, 0x12, 0x02}};

}  // namespace

// Ties the id to the type at global scope, so the unnamed namespace is closed and reopened around
// it.
VS_INTERFACE_IID(IInner, IID_IInner);
VS_INTERFACE_IID(IOuter, IID_IOuter);

namespace {

// Globals, as the objects themselves cannot be asked after deletion.
int g_innerDestroyed = 0;
int g_outerDestroyed = 0;

class Inner : public CUnknown, public IInner {
 public:
  explicit Inner(IUnknown* outer) : CUnknown("inner", outer) {}
  ~Inner() override { ++g_innerDestroyed; }
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IInner) return GetInterface(static_cast<IInner*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  STDMETHODIMP_(int) InnerValue() override { return 7; }
  // The inner's own count, which references taken through its delegating interfaces leave alone
  // when it has an outer.
  LONG Count() const { return m_cRef; }
};

// An outer object that aggregates an Inner and exposes IInner as its own.
class Outer final : public IOuter {
 public:
  Outer() {
    inner_ = new Inner(this);
    innerUnknown_ = inner_->NonDelegatingUnknown();
    // Takes the inner from 0 to 1. AddRef on inner_ itself would be passed to this object, which
    // would then hold a reference to itself.
    innerUnknown_->AddRef();
  }
  ~Outer() {
    ++g_outerDestroyed;
    // Drops the inner's only own reference and so destroys it.
    innerUnknown_->Release();
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IOuter) return GetInterface(static_cast<IOuter*>(this), object);
    return innerUnknown_->QueryInterface(riid, object);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP_(int) OuterValue() override { return 3; }

  ULONG refs_ = 1;
  Inner* inner_;
  IUnknown* innerUnknown_;
};

class Aggregation : public testing::Test {
 protected:
  // The counters outlive each test and must start again at 0.
  void SetUp() override { g_innerDestroyed = g_outerDestroyed = 0; }
};

TEST_F(Aggregation, InnerInterfacesDelegateToTheOuter) {
  Outer* outer = new Outer();
  Inner* inner = outer->inner_;
  EXPECT_EQ(inner->GetOwner(), static_cast<IUnknown*>(outer));

  vs::com::ComPtr<IInner> viaOuter;
  // The temporary pointer takes the outer from 1 to 2, As makes it 3, and the temporary's end
  // leaves 2.
  ASSERT_EQ(vs::com::ComPtr<IOuter>(outer).As(&viaOuter), S_OK);
  EXPECT_EQ(viaOuter.Get(), static_cast<IInner*>(inner));
  EXPECT_EQ(viaOuter->InnerValue(), 7);
  // References taken through the inner's interfaces count on the outer; the inner keeps just the
  // one reference its outer holds.
  EXPECT_EQ(outer->refs_, 2u);
  EXPECT_EQ(inner->Count(), 1);

  // From the inner interface, queries reach the outer's interfaces and its identity.
  vs::com::ComPtr<IOuter> back;
  ASSERT_EQ(viaOuter.As(&back), S_OK);
  EXPECT_EQ(back.Get(), static_cast<IOuter*>(outer));
  vs::com::ComPtr<IUnknown> identity;
  ASSERT_EQ(viaOuter.As(&identity), S_OK);
  EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(outer));
  // The creation reference plus viaOuter, back and identity.
  EXPECT_EQ(outer->refs_, 4u);
  EXPECT_EQ(inner->Count(), 1);

  identity.Reset();
  back.Reset();
  viaOuter.Reset();
  EXPECT_EQ(outer->refs_, 1u);
  EXPECT_EQ(g_innerDestroyed, 0);
  outer->Release();  // the outer owns the inner's non-delegating unknown and releases it last
  EXPECT_EQ(g_outerDestroyed, 1);
  EXPECT_EQ(g_innerDestroyed, 1);
}

// Without an outer the object is its own owner, so both kinds of IUnknown act on the same count.
TEST_F(Aggregation, StandaloneObjectOwnsItself) {
  Inner* inner = new Inner(nullptr);
  EXPECT_EQ(inner->GetOwner(), inner->NonDelegatingUnknown());
  IInner* itf = nullptr;
  // The object starts at 0; this query takes its first reference.
  ASSERT_EQ(inner->NonDelegatingQueryInterface(IID_IInner, reinterpret_cast<void**>(&itf)), S_OK);
  EXPECT_EQ(inner->Count(), 1);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown, inner->NonDelegatingUnknown());
  EXPECT_EQ(inner->Count(), 2);
  void* none = &none;
  EXPECT_EQ(unknown->QueryInterface(IID_IOuter, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(unknown->QueryInterface(IID_IInner, nullptr), E_POINTER);
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(g_innerDestroyed, 0);
  EXPECT_EQ(itf->Release(), 0u);
  EXPECT_EQ(g_innerDestroyed, 1);
}

TEST_F(Aggregation, ComPtrHoldsExactlyOneReference) {
  Outer* outer = new Outer();
  {
    vs::com::ComPtr<IOuter> a;
    a.Attach(outer);  // adopts the creation reference
    vs::com::ComPtr<IOuter> b = a;
    EXPECT_EQ(outer->refs_, 2u);
    // A move hands the reference over, so the count stays at 2 and the source is left empty.
    vs::com::ComPtr<IOuter> c = std::move(b);
    EXPECT_EQ(b.Get(), nullptr);
    EXPECT_EQ(outer->refs_, 2u);
    IOuter* out = nullptr;
    ASSERT_EQ(c.CopyTo(&out), S_OK);
    EXPECT_EQ(outer->refs_, 3u);
    out->Release();
    // The count is 2 again after the Release above; dropping this one leaves only c.
    a = nullptr;
    EXPECT_EQ(outer->refs_, 1u);
    // Filling an out parameter releases what was held.
    outer->AddRef();
    // The argument is evaluated first and drops c's reference, taking the count from 2 to 1; the
    // query then makes it 2. Without the extra AddRef the outer would be deleted before the query
    // ran.
    ASSERT_EQ(outer->QueryInterface(IID_IOuter, c.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_EQ(outer->refs_, 2u);
    // Gives back the extra reference, so that the end of c destroys the outer.
    outer->Release();
  }
  EXPECT_EQ(g_outerDestroyed, 1);
  EXPECT_EQ(g_innerDestroyed, 1);
}

}  // namespace
