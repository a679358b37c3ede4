/*
 * Wraps libsndfile for block reading and for writing through an OutputFile. On writing, samples go
 * to libsndfile, which calls back into the file through the functions of virtual_io; an exception
 * there is stored by guarded and thrown again by fail once libsndfile has returned. finish has to
 * follow the last write.
 */
#include "codecs/sound_file.h"

#include <cstdio>
#include <stdexcept>

SoundFile open_sound_read(const std::string& path, SF_INFO& info) {
    // libsndfile expects a zero format when it opens a file for reading, and callers pass info
    // uninitialised.
    info = SF_INFO{};
    return SoundFile(sf_open(path.c_str(), SFM_READ, &info));
}

// A short block is passed on, and the zero read after it decides: with 100000 frames expected and
// 99304 read it throws, while an expected count of 0 accepts any length.
sf_count_t SoundReader::checked(sf_count_t got) {
    if (got > 0) {
        read_ += got;
        return got;
    }
    if (sf_error(file_.get()) != SF_ERR_NO_ERROR)
        throw std::runtime_error(sf_strerror(file_.get()));
    if (read_ < expected_) throw std::runtime_error("the file ends before its last frame");
    return 0;
}

SoundWriter::SoundWriter(const std::string& path, int format, int sample_rate, int channels)
    : file_(path), channels_(static_cast<std::size_t>(channels)) {
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = format;
    SF_VIRTUAL_IO io = virtual_io();
    // The callbacks get this pointer back, so the writer must stay at its address while sound_ is
    // open, and file_ must exist before this call.
    sound_.reset(sf_open_virtual(&io, SFM_RDWR, &info, this));
    if (!sound_) fail();
}

void SoundWriter::write(std::span<const std::int32_t> samples) {
    const auto frames = static_cast<sf_count_t>(samples.size() / channels_);
    if (sf_writef_int(sound_.get(), samples.data(), frames) != frames) fail();
}

void SoundWriter::write(std::span<const std::int16_t> samples) {
    const auto frames = static_cast<sf_count_t>(samples.size() / channels_);
    if (sf_writef_short(sound_.get(), samples.data(), frames) != frames) fail();
}

// release gives up the handle so that the deleter cannot close it a second time.
void SoundWriter::finish() {
    // libsndfile writes its last buffer and the final sizes only on close.
    if (sf_close(sound_.release()) != 0 || io_failure_) fail();
    // This must follow sf_close, which still writes through the callbacks.
    file_.close();
}

void SoundWriter::fail() {
    if (io_failure_) std::rethrow_exception(io_failure_);
    throw std::runtime_error(sf_strerror(sound_.get()));
}

// Exceptions must not unwind through libsndfile's C frames, so they end here; the first is kept
// because later ones may merely follow from it.
template <typename Work>
sf_count_t SoundWriter::guarded(void* data, sf_count_t failed, Work work) {
    auto* writer = static_cast<SoundWriter*>(data);
    try {
        return work(writer->file_);
    } catch (...) {
        if (!writer->io_failure_) writer->io_failure_ = std::current_exception();
        return failed;
    }
}

SF_VIRTUAL_IO SoundWriter::virtual_io() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* data) {
        return guarded(data, -1, [](OutputFile& f) -> sf_count_t { return f.length(); });
    };
    io.seek = [](sf_count_t offset, int whence, void* data) {
        return guarded(data, -1,
                       [&](OutputFile& f) -> sf_count_t { return f.seek(offset, whence); });
    };
    io.read = [](void* buffer, sf_count_t count, void* data) {
        return guarded(data, 0, [&](OutputFile& f) -> sf_count_t {
            return static_cast<sf_count_t>(f.read(buffer, static_cast<std::size_t>(count)));
        });
    };
    io.write = [](const void* buffer, sf_count_t count, void* data) {
        return guarded(data, 0, [&](OutputFile& f) -> sf_count_t {
            f.write(buffer, static_cast<std::size_t>(count));
            return count;
        });
    };
    io.tell = [](void* data) {
        return guarded(data, -1, [](OutputFile& f) -> sf_count_t { return f.tell(); });
    };
    return io;
}
