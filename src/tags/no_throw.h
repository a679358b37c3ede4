#pragma once

#include <exception>

// Runs work and answers its result, or failed when it throws: tag failures never reach a
// conversion.
template <typename Answer, typename Work>
Answer answer_or(Answer failed, Work&& work) noexcept {
    try {
        return work();
    } catch (const std::exception&) {
        return failed;
    }
}
