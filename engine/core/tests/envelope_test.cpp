// Envelope values, point edits, neighbours, crossings, copies and argument checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/tests/envelope_test_support.h"

namespace {

using vs::com::ComPtr;

// Tests an envelope, a curve of values over frame positions, through its interface and in places
// through the concrete class. Points go in by absolute position but are listed as distances from
// the point before, so an edit to one point can also change the record of the next. Values between
// points lie on straight lines, and the default value applies only while there are no points.
// Enumerators and crossing finders are separate objects obtained from the envelope. Tables of
// cases drive most tests, with a new envelope built for each row.
TEST(Envelope, ValuesFollowTheLinesAndHoldOutsideThePoints) {
  struct Case {
    Points points;
    int64_t position;
    float expected;
  };
  // Between 100 and 200 the value rises from 0 to 1, so position 175 gives 75 / 100 = 0.75.
  // Position 50 takes the first point's value and 300 the last one's.
  const std::vector<Case> cases = {
      {{{100, 0.0f}, {200, 1.0f}}, 150, 0.5f},
      {{{100, 0.0f}, {200, 1.0f}}, 50, 0.0f},
      {{{100, 0.0f}, {200, 1.0f}}, 300, 1.0f},
      {{{100, 0.0f}, {200, 1.0f}}, 100, 0.0f},
      {{{100, 0.0f}, {200, 1.0f}}, 200, 1.0f},
      {{{100, 0.0f}, {200, 1.0f}}, 175, 0.75f},
      {{{0, 1.0f}, {100, 0.0f}, {200, 1.0f}}, 150, 0.5f},
      {{{-100, 0.0f}, {100, 1.0f}}, 0, 0.5f},
      // Far into a track, and lines longer than 2^31 frames, keep their precision.
      {{{1000000000000, 0.0f}, {1000000001000, 1.0f}}, 1000000000500, 0.5f},
      {{{0, 0.0f}, {int64_t{1} << 33, 1.0f}}, int64_t{1} << 32, 0.5f},
  };
  for (const Case& c : cases) {
    auto envelope = MakeEnvelope(c.points);
    // No case expects -9, so a call that succeeds without writing its result is caught.
    float value = -9.0f;
    ASSERT_EQ(envelope->GetValueAt(c.position, &value), S_OK);
    EXPECT_FLOAT_EQ(value, c.expected) << "at " << c.position;
  }
}

// ValuesAt fills a whole run in one call and has to agree with GetValueAt exactly, not just within
// a rounding tolerance. A change to the arithmetic of one therefore has to be matched in the
// other.
TEST(Envelope, RunsOfValuesMatchTheValueAtEachPosition) {
  const std::vector<Points> layouts = {
      {},
      {{50, 0.25f}},
      {{100, 0.0f}, {200, 1.0f}},
      {{-100, 0.3f}, {0, 1.0f}, {7, 0.1f}, {8, 0.9f}, {300, 0.0f}},
  };
  for (const Points& points : layouts) {
    auto envelope = MakeEnvelope(points);
    // Only the layout without points shows this value; the others ignore it.
    envelope->SetDefaultValue(0.6f);
    const auto* own = static_cast<const CEnvelope*>(envelope.Get());
    // Runs that start before, on, between and after the points, and cross them.
    for (const int64_t first : {int64_t{-300}, int64_t{-100}, int64_t{0}, int64_t{99}, int64_t{150}, int64_t{400}}) {
      // A run of 450 frames from -100 ends at 349 and so passes every point of every layout, while
      // one from 400 lies wholly behind them. The fill of -9 differs from the -8 used below, so a
      // slot that neither call wrote cannot pass as equal.
      std::vector<float> run(450, -9.0f);
      own->ValuesAt(first, run.size(), run.data());
      for (size_t k = 0; k < run.size(); ++k) {
        float value = -8.0f;
        ASSERT_EQ(envelope->GetValueAt(first + static_cast<int64_t>(k), &value), S_OK);
        ASSERT_EQ(run[k], value) << points.size() << " points, at " << first + static_cast<int64_t>(k);
      }
    }
  }
}

TEST(Envelope, WithoutPointsTheDefaultValueHoldsEverywhere) {
  auto envelope = MakeEnvelope();
  float value = -1.0f;
  ASSERT_EQ(envelope->GetValueAt(123, &value), S_OK);
  // A new envelope starts with a default of 0.
  EXPECT_EQ(value, 0.0f);
  ASSERT_EQ(envelope->SetDefaultValue(0.8f), S_OK);
  for (int64_t position : {int64_t{-5}, int64_t{0}, int64_t{1} << 40}) {
    ASSERT_EQ(envelope->GetValueAt(position, &value), S_OK);
    EXPECT_EQ(value, 0.8f);
  }
  // Points take over, and the default stays for when they are cleared.
  ASSERT_EQ(envelope->InsertPoint(10, 0.25f), S_OK);
  ASSERT_EQ(envelope->GetValueAt(0, &value), S_OK);
  // Position 0 lies before the only point, at 10, and takes that point's value instead of the
  // default.
  EXPECT_EQ(value, 0.25f);
  ASSERT_EQ(envelope->Clear(), S_OK);
  ASSERT_EQ(envelope->GetValueAt(0, &value), S_OK);
  EXPECT_EQ(value, 0.8f);
  DWORD count = 9;
  ASSERT_EQ(envelope->GetPointCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

// The first distance counts from position 0. Inserting 150 between 100 and 200 therefore gives
// 100, 50, 50: the new point gets its own distance, and the one after it shrinks from 100 to 50.
TEST(Envelope, EditsKeepDistancesFromThePreviousPoint) {
  struct Case {
    const char* name;
    Points points;
    // ShiftPoints moves the points at or after its first argument by the second. From 150 by 10,
    // only the point at 200 moves, to 210, which makes its distance 110.
    std::function<HRESULT(IEnvelope*)> edit;
    std::vector<int64_t> distances;
  };
  // DeleteRange takes a start and a length, and closes the gap it leaves. With points at 100, 150
  // and 200, removing 50 frames from 120 drops the point at 150 and pulls the one at 200 back to
  // 150, hence 100, 50.
  const std::vector<Case> cases = {
      {"insert between", {{100, 0}, {200, 1}}, [](IEnvelope* e) { return e->InsertPoint(150, 0.5f); }, {100, 50, 50}},
      {"insert first", {{100, 0}, {200, 1}}, [](IEnvelope* e) { return e->InsertPoint(40, 0.5f); }, {40, 60, 100}},
      {"add last", {{100, 0}, {200, 1}}, [](IEnvelope* e) { return e->AddPoint(260, 0.5f); }, {100, 100, 60}},
      {"delete middle", {{100, 0}, {150, 0.5f}, {200, 1}}, [](IEnvelope* e) { return e->DeletePoint(150); }, {100, 100}},
      {"delete missing", {{100, 0}, {200, 1}}, [](IEnvelope* e) { return e->DeletePoint(150); }, {100, 100}},
      {"delete range", {{100, 0}, {150, 0}, {200, 1}}, [](IEnvelope* e) { return e->DeleteRange(120, 50); }, {100, 50}},
      {"delete range past end", {{100, 0}, {150, 0}}, [](IEnvelope* e) { return e->DeleteRange(120, 1000); }, {100}},
      {"delete range before all", {{100, 0}, {150, 0}}, [](IEnvelope* e) { return e->DeleteRange(0, 50); }, {50, 50}},
      {"delete range after all", {{100, 0}, {150, 0}}, [](IEnvelope* e) { return e->DeleteRange(151, 50); }, {100, 50}},
      {"shift later", {{100, 0}, {200, 1}}, [](IEnvelope* e) { return e->ShiftPoints(150, 10); }, {100, 110}},
      {"shift all", {{100, 0}, {200, 1}}, [](IEnvelope* e) { return e->ShiftPoints(100, -30); }, {70, 100}},
      {"shift after all", {{100, 0}, {200, 1}}, [](IEnvelope* e) { return e->ShiftPoints(201, 10); }, {100, 100}},
      // Moving back stops at the previous point, so the order holds.
      {"shift back too far", {{100, 0}, {200, 1}}, [](IEnvelope* e) { return e->ShiftPoints(150, -500); }, {100, 0}},
      {"rate halved", {{101, 0}, {203, 1}}, [](IEnvelope* e) { return e->ChangeRate(44100, 22050); }, {50, 51}},
      // Through time in 100 ns units, truncated at each step: 100 becomes 199.
      {"rate doubled", {{100, 0}, {200, 1}}, [](IEnvelope* e) { return e->ChangeRate(22050, 44100); }, {199, 200}},
  };
  for (const Case& c : cases) {
    auto envelope = MakeEnvelope(c.points);
    EXPECT_EQ(c.edit(envelope.Get()), S_OK) << c.name;
    // For ChangeRate the expected distances depend on converting positions, not distances. From
    // 22050 to 44100, position 100 becomes 45351 time units and then frame 199, and position 200
    // becomes 90702 units and frame 399, so the distances are 199 and 200. Converting each
    // distance of 100 by itself would give 199 twice.
    EXPECT_EQ(Distances(envelope.Get()), c.distances) << c.name;
  }
}

// Two points never share a position through InsertPoint here: the count stays at 2 and only the
// value changes. The line from 0 to 0.5 then gives 0.25 halfway, at 150.
TEST(Envelope, InsertAtAPointReplacesItsValue) {
  auto envelope = MakeEnvelope({{100, 0.0f}, {200, 1.0f}});
  ASSERT_EQ(envelope->InsertPoint(200, 0.5f), S_OK);
  DWORD count = 0;
  ASSERT_EQ(envelope->GetPointCount(&count), S_OK);
  EXPECT_EQ(count, 2u);
  const auto records = Records(envelope.Get());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].distance, 100);
  EXPECT_EQ(records[1].value, 0.5f);
  float value = 0;
  ASSERT_EQ(envelope->GetValueAt(150, &value), S_OK);
  EXPECT_FLOAT_EQ(value, 0.25f);
}

TEST(Envelope, ChangeRateRefusesAZeroRate) {
  auto envelope = MakeEnvelope({{100, 0.0f}});
  EXPECT_EQ(envelope->ChangeRate(0, 44100), E_INVALIDARG);
  EXPECT_EQ(envelope->ChangeRate(44100, 0), E_INVALIDARG);
  // A refused call leaves the points as they were.
  EXPECT_EQ(Distances(envelope.Get()), std::vector<int64_t>{100});
}

// A point at the position itself is not its own neighbour: 200 gives 100 and 300. With nothing
// before, the answer is 0, and with nothing after, -1. Positions behind the last point are
// answered like the last point itself, so 900 gives 200 and -1, just as 300 does.
TEST(Envelope, NeighbourPointsAroundAPosition) {
  struct Case {
    Points points;
    int64_t position;
    int64_t before;
    int64_t after;
  };
  const Points three = {{100, 0}, {200, 0}, {300, 0}};
  const std::vector<Case> cases = {
      {three, 50, 0, 100},  {three, 100, 0, 200},  {three, 150, 100, 200}, {three, 200, 100, 300},
      {three, 250, 200, 300}, {three, 300, 200, -1}, {three, 900, 200, -1},  {{}, 10, 0, -1},
      {{{100, 0}}, 100, 0, -1},
  };
  for (const Case& c : cases) {
    auto envelope = MakeEnvelope(c.points);
    // 77 is not an expected answer, so an output left unwritten shows up.
    int64_t before = 77, after = 77;
    ASSERT_EQ(envelope->GetNeighbourPoints(c.position, &before, &after), S_OK);
    EXPECT_EQ(before, c.before) << "at " << c.position;
    EXPECT_EQ(after, c.after) << "at " << c.position;
  }
}

// The peak passes 0.5 at 50 and again at 150. From -10 no line holds the start, so both are
// candidates and the later one, 150, is reported. From 150 the falling line holds the start and is
// skipped, which leaves nothing to find.
TEST(Envelope, CrossingFinderReportsTheLastCrossingBeyondTheStart) {
  struct Case {
    Points points;
    int64_t start;
    float target;
    HRESULT result;
    int64_t position;
  };
  const Points peak = {{0, 0.0f}, {100, 1.0f}, {200, 0.0f}};
  const std::vector<Case> cases = {
      {peak, -10, 0.5f, S_OK, 150},
      // The line holding the start is skipped.
      {peak, 0, 0.5f, S_OK, 150},
      {peak, 150, 0.5f, S_FALSE, -1},
      {peak, -10, 2.0f, S_FALSE, -1},
      {peak, -10, 1.0f, S_OK, 100},
      // A flat line at the target crosses at its first point.
      {{{0, 0.0f}, {100, 0.5f}, {200, 0.5f}}, 50, 0.5f, S_OK, 100},
      {{{0, 0.0f}, {100, 0.5f}, {200, 0.5f}}, 100, 0.5f, S_FALSE, -1},
  };
  for (const Case& c : cases) {
    auto envelope = MakeEnvelope(c.points);
    ComPtr<IEnvelopeCrossingFinder> finder;
    ASSERT_EQ(envelope->CreateCrossingFinder(finder.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(finder->Start(c.start, c.target), S_OK);
    // When nothing is found the output keeps this -1, which is what the S_FALSE rows expect.
    int64_t position = -1;
    EXPECT_EQ(finder->FindCrossing(&position), c.result) << "from " << c.start << " to " << c.target;
    EXPECT_EQ(position, c.position) << "from " << c.start << " to " << c.target;
    // One Start yields at most one crossing; a second search needs another Start.
    EXPECT_EQ(finder->FindCrossing(&position), S_FALSE);
  }
}

TEST(Envelope, EnumeratorKeepsItsPointsUntilReset) {
  auto envelope = MakeEnvelope({{100, 0.25f}, {300, 0.75f}});
  ComPtr<IEnvelopePointEnum> points;
  ASSERT_EQ(envelope->CreatePointEnum(points.ReleaseAndGetAddressOf()), S_OK);
  EnvelopePointRecord record{};
  ASSERT_EQ(points->Next(&record), S_OK);
  EXPECT_EQ(record.distance, 100);
  EXPECT_EQ(record.value, 0.25f);
  ASSERT_EQ(envelope->Clear(), S_OK);
  // The enumerator works on points it took earlier, so clearing the envelope does not cut the walk
  // short. The distance is 300 - 100 = 200.
  ASSERT_EQ(points->Next(&record), S_OK);
  EXPECT_EQ(record.distance, 200);
  EXPECT_EQ(record.value, 0.75f);
  EXPECT_EQ(points->Next(&record), S_FALSE);
  ASSERT_EQ(envelope->InsertPoint(5, 1.0f), S_OK);
  // Reset does more than rewind: it reads the envelope again, so the two old points are gone and
  // the one at 5 appears.
  ASSERT_EQ(points->Reset(), S_OK);
  ASSERT_EQ(points->Next(&record), S_OK);
  EXPECT_EQ(record.distance, 5);
  EXPECT_EQ(points->Next(&record), S_FALSE);
}

TEST(Envelope, CloneAndCopyAreIndependentOfTheOriginal) {
  auto original = MakeEnvelope({{100, 0.0f}, {200, 1.0f}});
  ASSERT_EQ(original->SetDefaultValue(0.3f), S_OK);
  ComPtr<IEnvelope> clone;
  ASSERT_EQ(original->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
  auto copy = MakeEnvelope({{7, 0.9f}});
  // The copy's own point at 7 and its default value are both replaced, not merged with the
  // source's.
  ASSERT_EQ(copy->CopyFrom(original.Get()), S_OK);
  // This edit comes after both copies were made. If either shared its points with the original,
  // its distances would read 100, 50, 50.
  ASSERT_EQ(original->InsertPoint(150, 0.0f), S_OK);
  for (IEnvelope* e : {clone.Get(), copy.Get()}) {
    EXPECT_EQ(Distances(e), (std::vector<int64_t>{100, 100}));
    float value = 0;
    ASSERT_EQ(e->GetDefaultValue(&value), S_OK);
    EXPECT_EQ(value, 0.3f);
  }
  // The clone also reports the same owner as its original.
  EXPECT_EQ(static_cast<CEnvelope*>(clone.Get())->Owner(), static_cast<CEnvelope*>(original.Get())->Owner());
  // Copying from itself keeps its points.
  ASSERT_EQ(copy->CopyFrom(copy.Get()), S_OK);
  EXPECT_EQ(Distances(copy.Get()), (std::vector<int64_t>{100, 100}));
}

// Reads its points from a real envelope but fails to give its default value.
class FailingSource final : public IEnvelope {
 public:
  // The pointer is borrowed without a reference, so the envelope behind it has to outlive this
  // object.
  explicit FailingSource(IEnvelope* points) : points_(points) {}
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The object lives on the test's stack, so the counts are fixed and Release must not delete it.
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Clear() override { return E_NOTIMPL; }
  STDMETHODIMP CopyFrom(IEnvelope*) override { return E_NOTIMPL; }
  STDMETHODIMP Clone(IEnvelope**) override { return E_NOTIMPL; }
  STDMETHODIMP InsertPoint(int64_t, float) override { return E_NOTIMPL; }
  STDMETHODIMP DeletePoint(int64_t) override { return E_NOTIMPL; }
  STDMETHODIMP ShiftPoints(int64_t, int64_t) override { return E_NOTIMPL; }
  STDMETHODIMP DeleteRange(int64_t, int64_t) override { return E_NOTIMPL; }
  // This is the one call passed on to the real envelope, so a copy can get at the points before or
  // after it meets the failing default value.
  STDMETHODIMP CreatePointEnum(IEnvelopePointEnum** out) override { return points_->CreatePointEnum(out); }
  STDMETHODIMP CreateCrossingFinder(IEnvelopeCrossingFinder**) override { return E_NOTIMPL; }
  STDMETHODIMP GetPointCount(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetValueAt(int64_t, float*) override { return E_NOTIMPL; }
  STDMETHODIMP AddPoint(int64_t, float) override { return E_NOTIMPL; }
  // This error differs from the E_NOTIMPL of the other methods, so the test can tell that the copy
  // stopped at the default value and not at some other call.
  STDMETHODIMP GetDefaultValue(float*) override { return E_ACCESSDENIED; }
  STDMETHODIMP SetDefaultValue(float) override { return E_NOTIMPL; }
  STDMETHODIMP ChangeRate(DWORD, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetNeighbourPoints(int64_t, int64_t*, int64_t*) override { return E_NOTIMPL; }

 private:
  IEnvelope* points_;
};

TEST(Envelope, FailingCopyReturnsTheSourceErrorAndChangesNothing) {
  auto points = MakeEnvelope({{1, 0.0f}, {2, 0.0f}, {3, 0.0f}});
  FailingSource source(points.Get());
  auto target = MakeEnvelope({{50, 0.5f}});
  EXPECT_EQ(target->CopyFrom(&source), E_ACCESSDENIED);
  // The target keeps its single point at 50, although the source's three points could be read.
  // CopyFrom must therefore have everything from the source in hand before it replaces its own
  // content.
  EXPECT_EQ(Distances(target.Get()), std::vector<int64_t>{50});
  EXPECT_EQ(target->CopyFrom(nullptr), E_POINTER);
}

TEST(Envelope, NullOutsAreRefused) {
  auto envelope = MakeEnvelope({{1, 0.0f}});
  int64_t position = 0;
  EXPECT_EQ(CEnvelope::Create(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(envelope->Clone(nullptr), E_POINTER);
  EXPECT_EQ(envelope->CreatePointEnum(nullptr), E_POINTER);
  EXPECT_EQ(envelope->CreateCrossingFinder(nullptr), E_POINTER);
  EXPECT_EQ(envelope->GetPointCount(nullptr), E_POINTER);
  EXPECT_EQ(envelope->GetValueAt(0, nullptr), E_POINTER);
  EXPECT_EQ(envelope->GetDefaultValue(nullptr), E_POINTER);
  // Both outputs are required: a null in either place is refused even when the other pointer is
  // valid.
  EXPECT_EQ(envelope->GetNeighbourPoints(0, nullptr, &position), E_POINTER);
  EXPECT_EQ(envelope->GetNeighbourPoints(0, &position, nullptr), E_POINTER);
  ComPtr<IEnvelopePointEnum> points;
  ASSERT_EQ(envelope->CreatePointEnum(points.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(points->Next(nullptr), E_POINTER);
  ComPtr<IEnvelopeCrossingFinder> finder;
  ASSERT_EQ(envelope->CreateCrossingFinder(finder.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(finder->FindCrossing(nullptr), E_POINTER);
  ComPtr<IEnvelope> again;
  EXPECT_EQ(envelope->QueryInterface(IID_IEnvelope, reinterpret_cast<void**>(again.ReleaseAndGetAddressOf())), S_OK);
}

}  // namespace
