#pragma once
// Runs a function when the scope ends, however it ends (return or exception):
// for "switched on again whatever happens" (timers, menu items).
//
//     getStatusTimer->stop();
//     const auto restart = onScopeExit([&] { getStatusTimer->start(); });

#include <utility>

template <class F> class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(F f) : m_f(std::move(f)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() {
        try {
            m_f();
        } catch (...) {
            // A destructor must not throw; the restoring action failing is not
            // worth ending the program for.
        }
    }

private:
    F m_f;
};

template <class F> [[nodiscard]] ScopeExit<F> onScopeExit(F f) {
    return ScopeExit<F>(std::move(f));
}
