// An owned COM interface reference for tests and test programs, on the
// stand-in platform and on Windows alike.
#pragma once

#include <utility>

#include "platform/types.h"

namespace vellaac::test {

// Owns an interface reference.
template <typename T>
class Ref {
  public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ~Ref() { reset(); }
    void reset() {
        if (p_ != nullptr) p_->Release();
        p_ = nullptr;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T** out() {
        reset();
        return &p_;
    }
    void** out_void() { return reinterpret_cast<void**>(out()); }
    explicit operator bool() const { return p_ != nullptr; }
    T* detach() { return std::exchange(p_, nullptr); }

  private:
    T* p_ = nullptr;
};

template <typename T>
Ref<T> query(IUnknown* object, REFIID riid) {
    Ref<T> result;
    if (object->QueryInterface(riid, result.out_void()) != S_OK) result.reset();
    return result;
}

}  // namespace vellaac::test
