#pragma once

#include <optional>
#include <string>

// What a tag writer could not write, each with its reason; both none when everything was saved.
// A cover that cannot be stored does not keep the tags from being written.
struct TagWriteReport {
    std::optional<std::string> tags_failure;
    std::optional<std::string> cover_failure;

    bool saved() const { return !tags_failure && !cover_failure; }
};

inline TagWriteReport tags_not_written(std::string reason) {
    return {std::move(reason), std::nullopt};
}
