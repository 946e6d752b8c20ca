#include "base/countedptr.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace KELO {
namespace {

// A counted object that reports its deletion; Child adds a destructor of its own, so deletion through
// the base must reach it.
template <class Counter>
struct Tracked : CountableCounterTemplate<Counter> {
    explicit Tracked(int& deletions) : deletions(&deletions) {}
    ~Tracked() override { ++*deletions; }
    int* deletions;
    int value = 0;
    CountedPtr<Tracked> next;   // lets an object hold the only reference to another
};

template <class Counter>
struct Child : Tracked<Counter> {
    Child(int& deletions, int& childDeletions) : Tracked<Counter>(deletions), childDeletions(&childDeletions) {}
    ~Child() override { ++*childDeletions; }
    int* childDeletions;
};

template <class Counter>
class CountedPtrTest : public ::testing::Test {
protected:
    using Object = Tracked<Counter>;
    using Ptr = CountedPtr<Object>;
    int deletions = 0;
};

using Counters = ::testing::Types<wxAtomicReferenceCounter, IntReferenceCounter>;
TYPED_TEST_SUITE(CountedPtrTest, Counters);

static_assert(sizeof(CountedPtr<Tracked<wxAtomicReferenceCounter>>) == sizeof(void*));
static_assert(sizeof(CountedPtr<Tracked<IntReferenceCounter>>) == sizeof(void*));

TYPED_TEST(CountedPtrTest, ObjectsAndTheirCopiesStartUnowned)
{
    using Object = typename TestFixture::Object;
    using Ptr = typename TestFixture::Ptr;
    auto* source = new Object(this->deletions);
    EXPECT_EQ(source->GetReferenceCount(), 0);
    Ptr a(source), b(source);   // the count is in the object: wrapping one raw pointer twice is safe
    EXPECT_EQ(source->GetReferenceCount(), 2);

    // A clone does not take over its source's holders; dropping its only holder deletes the clone alone.
    auto* clone = new Object(*source);
    EXPECT_EQ(clone->GetReferenceCount(), 0);
    Ptr(clone).Reset();
    EXPECT_EQ(this->deletions, 1);
    EXPECT_EQ(source->GetReferenceCount(), 2);

    // Assigning contents leaves each object's holders as they were.
    int otherDeletions = 0;
    Object other(otherDeletions);
    other = *source;
    EXPECT_EQ(other.GetReferenceCount(), 0);
    *source = other;
    EXPECT_EQ(source->GetReferenceCount(), 2);
}

TYPED_TEST(CountedPtrTest, HoldersCountCopiesMovesAndAssignments)
{
    using Object = typename TestFixture::Object;
    using Ptr = typename TestFixture::Ptr;
    auto* object = new Object(this->deletions);
    Ptr h[3];
    struct Step {
        const char* what;
        std::function<void()> apply;
        int count;       // the object's count afterwards
        int deletions;   // deletions so far
    };
    const Step steps[] = {
        {"raw assignment takes a reference", [&] { h[0] = object; }, 1, 0},
        {"copy construction adds one", [&] { Ptr copy(h[0]); h[1] = std::move(copy); }, 2, 0},
        {"copy assignment adds one", [&] { h[2] = h[1]; }, 3, 0},
        {"move construction hands over",
         [&] {
             Ptr moved(std::move(h[2]));
             EXPECT_FALSE(h[2]);
             EXPECT_EQ(object->GetReferenceCount(), 3);
             h[2] = std::move(moved);
         },
         3, 0},
        {"move assignment onto a holder of the same object drops one", [&] { h[1] = std::move(h[2]); }, 2, 0},
        {"moved-from holder is empty", [&] { EXPECT_FALSE(h[2]); EXPECT_EQ(h[1].Get(), object); }, 2, 0},
        {"assigning the held pointer changes nothing", [&] { h[0] = object; h[1] = h[0]; }, 2, 0},
        {"resetting an empty holder does nothing", [&] { h[2].Reset(); h[2] = nullptr; }, 2, 0},
        {"reset drops one", [&] { h[0].Reset(); EXPECT_FALSE(h[0]); }, 1, 0},
        {"the last release deletes", [&] { h[1] = nullptr; }, -1, 1},
    };
    for (const Step& step : steps) {
        step.apply();
        if (step.count >= 0) {   // -1: the object is gone
            EXPECT_EQ(object->GetReferenceCount(), step.count) << step.what;
        }
        EXPECT_EQ(this->deletions, step.deletions) << step.what;
    }
}

TYPED_TEST(CountedPtrTest, SelfAssignmentKeepsTheLastReference)
{
    using Object = typename TestFixture::Object;
    using Ptr = typename TestFixture::Ptr;
    Ptr p(new Object(this->deletions));
    Ptr& alias = p;   // spelled through an alias so the compiler lets the self-assignment stand
    p = alias;
    p = p.Get();
    p = std::move(alias);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetReferenceCount(), 1);
    EXPECT_EQ(this->deletions, 0);
}

TYPED_TEST(CountedPtrTest, AssigningAnObjectHeldOnlyByTheOldOne)
{
    using Object = typename TestFixture::Object;
    using Ptr = typename TestFixture::Ptr;
    // p holds A, and A holds the only reference to B: replacing A by B must not free B on the way.
    Ptr p(new Object(this->deletions));
    p->next = new Object(this->deletions);
    p->next->value = 7;
    p = p->next;
    ASSERT_TRUE(p);
    EXPECT_EQ(this->deletions, 1);
    EXPECT_EQ(p->value, 7);
    EXPECT_EQ(p->GetReferenceCount(), 1);

    // The same through a move out of the object being released.
    p->next = new Object(this->deletions);
    p->next->value = 8;
    p = std::move(p->next);
    ASSERT_TRUE(p);
    EXPECT_EQ(this->deletions, 2);
    EXPECT_EQ(p->value, 8);
    EXPECT_EQ(p->GetReferenceCount(), 1);
}

TYPED_TEST(CountedPtrTest, DeletesThroughTheVirtualDestructor)
{
    using Ptr = typename TestFixture::Ptr;
    int childDeletions = 0;
    {
        CountedPtr<Child<TypeParam>> child(new Child<TypeParam>(this->deletions, childDeletions));
        Ptr base = child;   // a holder of the base class shares the count
        EXPECT_EQ(base->GetReferenceCount(), 2);
        EXPECT_TRUE(base == child);
        child.Reset();
        EXPECT_EQ(childDeletions, 0);
        Ptr moved = CountedPtr<Child<TypeParam>>(new Child<TypeParam>(this->deletions, childDeletions));
        EXPECT_EQ(moved->GetReferenceCount(), 1);
    }
    EXPECT_EQ(childDeletions, 2);
    EXPECT_EQ(this->deletions, 2);
}

TYPED_TEST(CountedPtrTest, MakeCountedGivesTheOnlyHolderAndForwardsReferences)
{
    int childDeletions = 0;
    {
        // Both constructor arguments are references: a copy would leave the counters below at 0.
        CountedPtr<Child<TypeParam>> made = MakeCounted<Child<TypeParam>>(this->deletions, childDeletions);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->GetReferenceCount(), 1);
        EXPECT_EQ(made->deletions, &this->deletions);
        EXPECT_EQ(made->childDeletions, &childDeletions);
        typename TestFixture::Ptr base = MakeCounted<Child<TypeParam>>(this->deletions, childDeletions);
        EXPECT_EQ(base->GetReferenceCount(), 1);
    }
    EXPECT_EQ(childDeletions, 2);
    EXPECT_EQ(this->deletions, 2);
}

TYPED_TEST(CountedPtrTest, AnObjectNoHolderTookIsLeftToItsCreator)
{
    using Object = typename TestFixture::Object;
    using Ptr = typename TestFixture::Ptr;
    auto* object = new Object(this->deletions);
    {
        Ptr empty;
        Ptr other(nullptr);
        EXPECT_TRUE(empty == nullptr);
        EXPECT_TRUE(empty == other);
        EXPECT_FALSE(empty == object);
    }
    EXPECT_EQ(this->deletions, 0);
    delete object;
    EXPECT_EQ(this->deletions, 1);
}

TEST(CountedPtr, TwoThreadsReleasingTheLastTwoReferencesDeleteOnce)
{
    int deletions = 0;
    for (int round = 0; round < 200; ++round) {
        CountedPtr<Tracked<wxAtomicReferenceCounter>> a(new Tracked<wxAtomicReferenceCounter>(deletions));
        CountedPtr<Tracked<wxAtomicReferenceCounter>> b = a;
        std::thread first([&] { a.Reset(); });
        std::thread second([&] { b.Reset(); });
        first.join();
        second.join();
        ASSERT_EQ(deletions, round + 1);
    }
}

}  // namespace
}  // namespace KELO
