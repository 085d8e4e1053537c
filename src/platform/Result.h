// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the engine and the platform return a failure: as a value that holds
// the errno and a plain reason, never as an exception. Exceptions stay at
// the edges where a library throws (the settings store's error box, the
// standard library's allocation failures).

#include <string>
#include <utility>
#include <variant>

namespace vz {

// Why a call failed: the errno (0 when no system call failed) and what was
// being done, in plain words ("cannot read /proc/self/mountinfo").
struct Failure {
    int error = 0;
    std::string reason;
};

// A call that returns nothing but may fail.
class Status {
public:
    Status() = default;
    Status(Failure failure) : failure_(std::move(failure)), ok_(false) {}  // NOLINT: a failure converts

    bool Ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Failure& Error() const { return failure_; }
    int Errno() const { return failure_.error; }

private:
    Failure failure_;
    bool ok_ = true;
};

// A value, or why there is none.
template <typename T>
class Result {
public:
    Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: a value converts
    Result(Failure failure) : held_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

    bool Ok() const { return held_.index() == 0; }
    explicit operator bool() const { return Ok(); }

    // Only when Ok().
    const T& Value() const& { return std::get<0>(held_); }
    T& Value() & { return std::get<0>(held_); }
    T&& Value() && { return std::get<0>(std::move(held_)); }
    const T& operator*() const& { return Value(); }
    const T* operator->() const { return &Value(); }

    // Only when !Ok().
    const Failure& Error() const { return std::get<1>(held_); }
    int Errno() const { return Ok() ? 0 : Error().error; }

    // The value, or fallback when there is none.
    T ValueOr(T fallback) const& { return Ok() ? Value() : std::move(fallback); }

private:
    std::variant<T, Failure> held_;
};

} // namespace vz
