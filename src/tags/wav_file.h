#pragma once

#include <taglib/id3v2tag.h>
#include <taglib/wavfile.h>

#include <string>

// A WAV file seen through TagLib, with the chunk access its RIFF layer keeps to itself.
class WavFile : public TagLib::RIFF::WAV::File {
  public:
    explicit WavFile(const std::string& path);

    // The ID3 tag TagLib read (from the first ID3 chunk), or null when there is none or it does
    // not fit in its chunk: TagLib reads the size the tag declares, past a short chunk's end, and
    // would parse whatever follows as frames.
    const TagLib::ID3v2::Tag* whole_tag() const;

    // Removes every ID3 chunk, in either letter case, and stores the tag (when not empty) under
    // "id3 ", the form every common reader recognises.
    bool replace_tag(const TagLib::ByteVector& tag);

  private:
    bool is_wave_ = false;
};

// Older ID3 tags name a genre by its ID3v1 number ("(17)", which TagLib reads as "17").
std::string genre_name(const std::string& text);
