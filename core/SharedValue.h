#pragma once
// A value that several threads read and write whole (texts, small arrays): every access takes
// a copy under a lock, so no reader sees half a write.
#include <mutex>
#include <utility>

template <typename T>
class SharedValue {
public:
    SharedValue() = default;
    explicit SharedValue(T initial) : value_(std::move(initial)) {}
    SharedValue(const SharedValue&) = delete;
    SharedValue& operator=(const SharedValue&) = delete;

    T Get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void Set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    // Runs f on the value under the lock (for element updates) and returns its result.
    template <typename F>
    auto Update(F&& f) {
        std::lock_guard lock(mutex_);
        return f(value_);
    }
    operator T() const { return Get(); }
    SharedValue& operator=(T value) {
        Set(std::move(value));
        return *this;
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};
