/*
 * Copies the samples of one sound file into a new file of another format, block by block through
 * libsndfile. The plan picks the sample type once, and overloads on that type select the matching
 * calls inside one shared loop. Success needs both a complete copy and a close without error.
 */
#include "engine/targets/sound_file_copy.h"

#include <utility>
#include <vector>

#include "engine/targets/sound_file.h"

namespace {

sf_count_t read_frames(SNDFILE* file, int* buffer, sf_count_t frames) {
    return sf_readf_int(file, buffer, frames);
}
sf_count_t read_frames(SNDFILE* file, float* buffer, sf_count_t frames) {
    return sf_readf_float(file, buffer, frames);
}
sf_count_t write_frames(SNDFILE* file, const int* buffer, sf_count_t frames) {
    return sf_writef_int(file, buffer, frames);
}
sf_count_t write_frames(SNDFILE* file, const float* buffer, sf_count_t frames) {
    return sf_writef_float(file, buffer, frames);
}

template <typename Sample>
bool copy_frames(SNDFILE* in, const SF_INFO& in_info, SNDFILE* out, std::stop_token stop) {
    std::vector<Sample> block(static_cast<std::size_t>(SOUND_BLOCK_FRAMES * in_info.channels));
    sf_count_t copied = 0;
    while (copied < in_info.frames) {
        // Checked once per block, so at most 32768 more frames are copied after a request.
        if (stop.stop_requested()) return false;
        const sf_count_t got = read_frames(in, block.data(), SOUND_BLOCK_FRAMES);
        // An early end is not judged here: the frame count after the loop tells a truncated file
        // from a complete one.
        if (got <= 0) break;
        if (write_frames(out, block.data(), got) != got) return false;
        copied += got;
    }
    return copied == in_info.frames && sf_error(in) == SF_ERR_NO_ERROR;
}

}  // namespace

bool copy_sound_file(const std::string& input, const std::string& output, const SoundCopyPlan& plan,
                     std::stop_token stop) {
    SF_INFO in_info;
    const SoundFile in = open_sound_read(input, in_info);
    if (!in) return false;
    SF_INFO out_info{};
    out_info.samplerate = in_info.samplerate;
    out_info.channels = in_info.channels;
    out_info.format = plan.format;
    SoundFile out = open_sound_write(output, out_info);
    if (!out) return false;
    if (plan.compression) {
        double level = *plan.compression;
        // libsndfile takes the level only before audio is written, so this must precede
        // copy_frames.
        if (!sf_command(out.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level)) return false;
    }
    const bool copied = plan.kind == SampleKind::float32
                            ? copy_frames<float>(in.get(), in_info, out.get(), stop)
                            : copy_frames<int>(in.get(), in_info, out.get(), stop);
    // The close stands left of the &&, so its result is obtained even when the copy failed.
    return finish_sound_write(std::move(out)) && copied;
}
