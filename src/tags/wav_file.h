#pragma once

#include <taglib/id3v2tag.h>
#include <taglib/wavfile.h>

#include <memory>
#include <optional>
#include <string>

// A WAV file seen through TagLib, with the chunk access its RIFF layer keeps to itself. RF64 and
// BW64 files, whose 64-bit sizes TagLib's RIFF layer does not know, keep their ID3 tag in a chunk
// after the audio, which is read and written here without it.
class WavFile : public TagLib::RIFF::WAV::File {
  public:
    explicit WavFile(const std::string& path);
    ~WavFile() override;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // The ID3 tag TagLib read (from the first ID3 chunk), or null when there is none or it does
    // not fit in its chunk: TagLib reads the size the tag declares, past a short chunk's end, and
    // would parse whatever follows as frames.
    const TagLib::ID3v2::Tag* whole_tag() const;

    // Whether the file is RIFF/WAVE (or RF64/BW64) at all: TagLib takes any file for one.
    bool is_wave() const { return is_wave_ || is_rf64_; }

    // Removes every ID3 chunk, in either letter case, and stores the tag (when not empty) under
    // "id3 ", the form every common reader recognises.
    bool replace_tag(const TagLib::ByteVector& tag);

  private:
    // Where an RF64 file's chunks after the audio begin, and where its ID3 chunk starts (when it
    // is the last chunk of the file, where this program puts it).
    struct Rf64Layout {
        long after_audio = 0;
        std::optional<long> id3_chunk;
    };
    std::optional<Rf64Layout> rf64_layout();
    bool replace_rf64_tag(const TagLib::ByteVector& tag);

    bool is_wave_ = false;
    bool is_rf64_ = false;
    std::unique_ptr<TagLib::ID3v2::Tag> rf64_tag_;
};

// Older ID3 tags name a genre by its ID3v1 number ("(17)", which TagLib reads as "17").
std::string genre_name(const std::string& text);
