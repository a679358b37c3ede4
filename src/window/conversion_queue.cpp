/*
 * Both ends hold one mutex just long enough to move a message, and try_get answers an empty queue
 * with nullopt.
 */
#include "conversion_queue.h"

#include <utility>

void ConversionQueue::put(ProgressMessage message) {
    const std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
}

std::optional<ProgressMessage> ConversionQueue::try_get() {
    const std::lock_guard lock(mutex_);
    if (messages_.empty()) return std::nullopt;
    ProgressMessage message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}
