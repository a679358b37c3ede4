#pragma once

// A value, or the reason why there is none.

#include <string>
#include <utility>
#include <variant>

template <typename T>
class Result {
  public:
    Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    static Result failure(std::string reason) { return Result(Reason{std::move(reason)}); }

    bool ok() const { return held_.index() == 0; }
    const T& operator*() const { return std::get<0>(held_); }
    const T* operator->() const { return &std::get<0>(held_); }
    T take() { return std::move(std::get<0>(held_)); }
    // Why there is no value; empty when there is one.
    const std::string& reason() const {
        static const std::string none;
        return ok() ? none : std::get<1>(held_).text;
    }

  private:
    struct Reason {
        std::string text;
    };
    explicit Result(Reason reason) : held_(std::in_place_index<1>, std::move(reason)) {}
    // The value or the reason, never both: a list of many results holds only what each has.
    std::variant<T, Reason> held_;
};
