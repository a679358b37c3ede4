/*
 * Sizes the files of a batch and cuts the list into index ranges for the workers. The ranges are
 * half-open, follow one another without gaps and cover the whole plan in order.
 */
#include "run/work_units.h"

long long frames_of(const PlannedConversion& file) {
    if (file.track) return file.track->range.frames;
    const Result<StreamInfo>& stream = file.input.stream;
    return stream.ok() ? stream->frames.value_or(0) : 0;
}

double weight_of(const PlannedConversion& file) {
    if (!file.output) return 0;
    if (const long long frames = frames_of(file); frames > 0)
        return static_cast<double>(frames) / file.input.stream->sample_rate;
    // An unknown length counts as one second, so the file still has a share.
    return 1;
}

std::vector<WorkUnit> work_units(const std::vector<PlannedConversion>& plan) {
    std::vector<WorkUnit> units;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        // A non-empty units list means i is at least 1, so plan[i - 1] exists. A lone file, two
        // tracks of one image and a track of another give {0,1}, {1,3}, {3,4}.
        const bool same_image = !units.empty() && plan[i].track && plan[i - 1].track &&
                                plan[i].track->image == plan[i - 1].track->image;
        if (same_image)
            units.back().end = i + 1;
        else
            units.push_back({i, i + 1});
    }
    return units;
}
