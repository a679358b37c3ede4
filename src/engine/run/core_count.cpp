#include "engine/core_count.h"

#include <algorithm>
#include <thread>

#include <sched.h>

int default_jobs() {
    // The cores this process may run on, which a container or taskset can make fewer than the
    // machine's; hardware_concurrency counts the machine's.
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof(cores), &cores) == 0) return std::max(1, CPU_COUNT(&cores));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
