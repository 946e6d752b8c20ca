#pragma once
// Shared scene data counts its own holders. The count sits inside the object, in a small polymorphic
// base, so a counted pointer is one machine word with no separate control block, and the object
// deletes itself through its virtual destructor when the last holder lets go.

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace KELO {

// Interlocked count: holders on different threads may copy and release pointers to one object at once.
struct wxAtomicReferenceCounter {
    using Count = std::atomic<std::int32_t>;
    static void Increment(Count& count) noexcept { count.fetch_add(1); }
    // Returns the value before the decrement, from the same interlocked operation, so exactly one
    // releasing thread sees 1.
    static std::int32_t Decrement(Count& count) noexcept { return count.fetch_sub(1); }
    static std::int32_t Load(const Count& count) noexcept { return count.load(std::memory_order_relaxed); }
};

// Plain integer count, for objects that never leave one thread (the ray tracer's builder items).
struct IntReferenceCounter {
    using Count = std::int32_t;
    static void Increment(Count& count) noexcept { ++count; }
    static std::int32_t Decrement(Count& count) noexcept { return count--; }
    static std::int32_t Load(const Count& count) noexcept { return count; }
};

template <class Counter>
class CountableCounterTemplate {
public:
    // Every object, a copy included, starts unowned: a copy never takes over its source's holders.
    CountableCounterTemplate() noexcept {}
    CountableCounterTemplate(const CountableCounterTemplate&) noexcept {}
    // Assigning contents leaves the holders of the target as they are.
    CountableCounterTemplate& operator=(const CountableCounterTemplate&) noexcept { return *this; }
    virtual ~CountableCounterTemplate() = default;

    // The low-level count. CountedPtr is the normal way to hold an object; a holder that counts by hand
    // deletes the object when RemoveReference returns 1.
    void AddReference() noexcept { Counter::Increment(count); }
    // Returns the count before the decrement.
    std::int32_t RemoveReference() noexcept { return Counter::Decrement(count); }
    std::int32_t GetReferenceCount() const noexcept { return Counter::Load(count); }

private:
    typename Counter::Count count{0};
};

// The holder of a counted object. Copying adds a reference; reset, reassignment and destruction drop
// one, and the holder that drops the last deletes the object on its own thread.
//
// One CountedPtr variable is not safe for concurrent use: a pointer that several threads read (a table
// slot) is copied out under the lock of its table, so the copy holds its own reference afterwards.
template <class T>
class CountedPtr {
public:
    CountedPtr() noexcept = default;
    CountedPtr(std::nullptr_t) noexcept {}
    // Takes a reference on the object. The count is inside the object, so wrapping the same raw
    // pointer in several holders is safe.
    explicit CountedPtr(T* object) noexcept : ptr(object)
    {
        if (ptr) ptr->AddReference();
    }
    CountedPtr(const CountedPtr& other) noexcept : CountedPtr(other.ptr) {}
    template <class U>
        requires std::convertible_to<U*, T*>
    CountedPtr(const CountedPtr<U>& other) noexcept : CountedPtr(static_cast<T*>(other.Get()))
    {}
    CountedPtr(CountedPtr&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
    template <class U>
        requires std::convertible_to<U*, T*>
    CountedPtr(CountedPtr<U>&& other) noexcept : ptr(other.Detach())
    {}
    ~CountedPtr() { Reset(); }

    CountedPtr& operator=(const CountedPtr& other) noexcept { return Assign(other.ptr); }
    template <class U>
        requires std::convertible_to<U*, T*>
    CountedPtr& operator=(const CountedPtr<U>& other) noexcept
    {
        return Assign(other.Get());
    }
    CountedPtr& operator=(CountedPtr&& other) noexcept
    {
        // The source is emptied before the old object goes, so even a source that lives inside the
        // old object is read while it still exists.
        if (this != &other) Release(std::exchange(ptr, std::exchange(other.ptr, nullptr)));
        return *this;
    }
    template <class U>
        requires std::convertible_to<U*, T*>
    CountedPtr& operator=(CountedPtr<U>&& other) noexcept
    {
        Release(std::exchange(ptr, static_cast<T*>(other.Detach())));
        return *this;
    }
    CountedPtr& operator=(T* object) noexcept { return Assign(object); }
    CountedPtr& operator=(std::nullptr_t) noexcept
    {
        Reset();
        return *this;
    }

    // Empties the holder first and only then drops the reference, so a destructor that reaches back to
    // this holder finds it empty.
    void Reset() noexcept { Release(std::exchange(ptr, nullptr)); }

    T* Get() const noexcept { return ptr; }
    T* operator->() const noexcept { return ptr; }
    T& operator*() const noexcept { return *ptr; }
    explicit operator bool() const noexcept { return ptr != nullptr; }

private:
    template <class U>
    friend class CountedPtr;

    // Hands the reference over without touching the count.
    T* Detach() noexcept { return std::exchange(ptr, nullptr); }

    CountedPtr& Assign(T* object) noexcept
    {
        if (object == ptr) return *this;
        // The new reference is taken before the old one is dropped: the old object may be the only
        // holder of the new one (a node replaced by its own child), and deleting it first would free
        // the object being assigned.
        if (object) object->AddReference();
        Release(std::exchange(ptr, object));
        return *this;
    }

    static void Release(T* object) noexcept
    {
        static_assert(std::has_virtual_destructor_v<T>, "counted objects are deleted through a virtual destructor");
        if (object && object->RemoveReference() == 1) delete object;
    }

    T* ptr = nullptr;
};

template <class T, class U>
bool operator==(const CountedPtr<T>& a, const CountedPtr<U>& b) noexcept
{
    return a.Get() == b.Get();
}
template <class T, class U>
bool operator==(const CountedPtr<T>& a, const U* b) noexcept
{
    return a.Get() == b;
}
template <class T>
bool operator==(const CountedPtr<T>& a, std::nullptr_t) noexcept
{
    return !a;
}

// Makes a counted object and its first holder in one step: the way counted objects are made, so none is
// ever left without a holder, or held by a raw pointer while it is being set up.
template <class T, class... Args>
CountedPtr<T> MakeCounted(Args&&... args)
{
    return CountedPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace KELO
