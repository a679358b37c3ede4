#pragma once

// What every step of a conversion throws when it gives up because a stop was requested, so that
// the driver tells a file the stop left unconverted from one that failed on its own.

#include <stdexcept>

struct ConversionStopped : std::runtime_error {
    ConversionStopped() : std::runtime_error("the conversion was stopped") {}
};

[[noreturn]] inline void throw_stopped() {
    throw ConversionStopped();
}
