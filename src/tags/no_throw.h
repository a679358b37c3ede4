#pragma once

#include <exception>
#include <string>

#include "tags/tag_write_report.h"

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

// Runs a tag writer's work; what it throws becomes the reason the tags were not written.
template <typename Work>
TagWriteReport report_or_reason(Work&& work) noexcept {
    try {
        return work();
    } catch (const std::exception& failure) {
        return tags_not_written(std::string("the tag library failed: ") + failure.what());
    }
}
