// A bound method: a plain routine plus the object it is called on, the shape
// of every host callback in a CPU record and of page readers and writers.
// Standard layout and trivially copyable, so records holding it stay plain.
#pragma once

namespace velmoran {

template <typename Signature>
struct tMethod;

template <typename R, typename... Args>
struct tMethod<R(Args...)> {
    using Routine = R (*)(void* object, Args...);

    Routine routine = nullptr;
    void* object = nullptr;

    explicit operator bool() const { return routine != nullptr; }
    R operator()(Args... args) const { return routine(object, args...); }
    bool operator==(const tMethod&) const = default;

    // Binds a member function without any allocation or virtual call:
    // tMethod<bool(uint32_t, uint8_t&)>::bind<&Chip::ReadMemory>(&chip).
    template <auto Member, typename T>
    static tMethod bind(T* instance) {
        return {[](void* self, Args... args) -> R { return (static_cast<T*>(self)->*Member)(args...); },
                instance};
    }
};

} // namespace velmoran
