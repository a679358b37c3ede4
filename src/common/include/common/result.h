#pragma once

// A value, or the reason why there is none.

#include <optional>
#include <string>
#include <utility>

template <typename T>
class Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    static Result failure(std::string reason) { return Result(std::nullopt, std::move(reason)); }

    bool ok() const { return value_.has_value(); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    T take() { return std::move(*value_); }
    // Why there is no value; empty when there is one.
    const std::string& reason() const { return reason_; }

  private:
    Result(std::nullopt_t, std::string reason) : reason_(std::move(reason)) {}
    std::optional<T> value_;
    std::string reason_;
};
