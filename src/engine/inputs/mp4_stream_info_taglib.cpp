// The tag library's MP4 reader gives the codec, and for ALAC the rate, channels and depth of its
// decoder configuration; the length in frames comes from the sound track's media header.
#include <taglib/mp4atom.h>
#include <taglib/mp4file.h>
#include <taglib/mp4properties.h>

#include <cmath>
#include <exception>

#include "inputs/mp4_stream_info.h"

namespace {

using TagLib::ByteVector;
using TagLib::MP4::Atom;

ByteVector read_atom(TagLib::MP4::File& file, const Atom& atom) {
    file.seek(atom.offset);
    return file.readBlock(static_cast<unsigned long>(atom.length));
}

// The media header of the first track whose handler is "soun", as the reader's own properties
// choose it: duration in units of its timescale.
std::optional<long long> sound_track_frames(TagLib::MP4::File& file, int sample_rate) {
    TagLib::MP4::Atoms atoms(&file);
    Atom* moov = atoms.find("moov");
    if (!moov) return std::nullopt;
    for (Atom* trak : moov->findall("trak")) {
        Atom* hdlr = trak->find("mdia", "hdlr");
        Atom* mdhd = trak->find("mdia", "mdhd");
        if (!hdlr || !mdhd || !read_atom(file, *hdlr).containsAt("soun", 16)) continue;
        const ByteVector header = read_atom(file, *mdhd);
        if (header.size() < 24) return std::nullopt;
        const bool wide = header[8] == 1;  // version 1: 64-bit times
        if (wide && header.size() < 40) return std::nullopt;
        const unsigned timescale = header.toUInt(wide ? 28U : 20U);
        const long long duration =
            wide ? header.toLongLong(32U) : static_cast<long long>(header.toUInt(24U));
        if (timescale == 0 || duration < 0) return std::nullopt;
        if (static_cast<int>(timescale) == sample_rate) return duration;
        return std::llround(static_cast<double>(duration) * sample_rate / timescale);
    }
    return std::nullopt;
}

Codec codec_of(TagLib::MP4::Properties::Codec codec) {
    switch (codec) {
        case TagLib::MP4::Properties::ALAC:
            return Codec::alac;
        case TagLib::MP4::Properties::AAC:
            return Codec::aac;
        default:
            return Codec::other;
    }
}

}  // namespace

Result<StreamInfo> read_mp4_stream_info(const std::string& path) {
    try {
        TagLib::MP4::File file(path.c_str(), true, TagLib::AudioProperties::Average);
        const TagLib::MP4::Properties* properties =
            file.isValid() ? file.audioProperties() : nullptr;
        if (!properties) return Result<StreamInfo>::failure("not an MP4 file with a sound track");
        StreamInfo info;
        info.container = Container::mp4;
        info.codec = codec_of(properties->codec());
        info.sample_rate = properties->sampleRate();
        info.channels = properties->channels();
        // Only ALAC's configuration holds a real depth.
        if (info.codec == Codec::alac) info.bit_depth = properties->bitsPerSample();
        info.frames = sound_track_frames(file, info.sample_rate);
        return info;
    } catch (const std::exception& failure) {
        return Result<StreamInfo>::failure(failure.what());
    }
}
