#pragma once
// A screen that another screen opens, as the composition root hands it over:
// a routine that returns the screen, which makes it the first time it is
// asked for. A screen that exists already can be handed over as it is.
#include <functional>
#include <type_traits>
#include <utility>

namespace hbs::ui {

template <class T>
class ScreenLink {
public:
    ScreenLink() = default;
    // A screen made already (or none, for nullptr). Implicit, as is the
    // routine's: a screen or a routine stands for its link.
    ScreenLink(T* screen) {
        if (screen) get_ = [screen] { return screen; };
    }
    // A routine that returns the screen, making it on its first call.
    template <class F, class = std::enable_if_t<std::is_invocable_r_v<T*, F&>>>
    ScreenLink(F get) : get_(std::move(get)) {}

    // The screen, made now if it was not; nullptr when none is linked.
    T* get() const { return get_ ? get_() : nullptr; }
    T* operator->() const { return get(); }
    // Whether a screen is linked; does not make it.
    explicit operator bool() const { return bool(get_); }

private:
    std::function<T*()> get_;
};

}  // namespace hbs::ui
