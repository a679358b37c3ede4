#pragma once

#include <FLAC/metadata.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

// libFLAC's metadata chain, which the FLAC tag code uses: TagLib 1.13 would sort the comments.

struct FlacChainDeleter {
    void operator()(FLAC__Metadata_Chain* chain) const { FLAC__metadata_chain_delete(chain); }
};
struct FlacBlockDeleter {
    void operator()(FLAC__StreamMetadata* block) const { FLAC__metadata_object_delete(block); }
};
struct FlacIteratorDeleter {
    void operator()(FLAC__Metadata_Iterator* it) const { FLAC__metadata_iterator_delete(it); }
};
using FlacChain = std::unique_ptr<FLAC__Metadata_Chain, FlacChainDeleter>;
using FlacBlock = std::unique_ptr<FLAC__StreamMetadata, FlacBlockDeleter>;
using FlacIterator = std::unique_ptr<FLAC__Metadata_Iterator, FlacIteratorDeleter>;

// Comments as name and value, in writing order.
using VorbisComments = std::vector<std::pair<std::string, std::string>>;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// A chain to edit, read from the file that it is written back into.
struct EditableChain {
    FilePointer file;
    FlacChain chain;
};

// Every metadata block of the file, checked by libFLAC; none when one of them is damaged.
FlacChain read_chain(const std::string& path);
// The same, opened for writing back, or why it cannot be read or written.
Result<EditableChain> open_chain(const std::string& path);

// The picture's type as the file stores it. libFLAC keeps the stored number in an enum field
// whatever it is, so it is read as the number, never as the enum.
std::uint32_t stored_picture_type(const FLAC__StreamMetadata_Picture& picture);

// Whether libFLAC accepts the name (printable ASCII without "=") and the value (UTF-8).
bool is_storable_comment(const std::string& name, const std::string& value);

// A VORBIS_COMMENT block of the comments with our vendor string; null when one cannot be stored.
FlacBlock comment_block(const VorbisComments& comments);

// A PICTURE block (width, height and colours left zero), or why it cannot be stored.
Result<FlacBlock> picture_block(FLAC__StreamMetadata_Picture_Type type,
                                const std::string& mime_type, const std::string& description,
                                std::string_view data);

// Replaces every VORBIS_COMMENT block with comments, right after the stream information, and the
// PICTURE blocks with pictures: a picture already there that equals a new one (type, MIME type,
// description, bytes) stays where it is, the others go, and the rest of the new ones are added
// after every block. Writes the file in place: it keeps its inode, and so a lock held on it.
// Answers why that failed, or none.
std::optional<std::string> write_chain(EditableChain& edited, FlacBlock comments,
                                       std::vector<FlacBlock> pictures);
