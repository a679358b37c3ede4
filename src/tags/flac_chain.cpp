/*
 * Reads a FLAC file's metadata blocks as a libFLAC chain and writes them back with new comments
 * and pictures. For an edit, open_chain opens the file and reads the chain through it,
 * comment_block and picture_block build the new blocks, and write_chain puts them in the chain and
 * writes it. The same open file serves the reading and the writing, so file and chain travel
 * together in EditableChain. Blocks are owned by FlacBlock until the chain takes them. Failures
 * come back as text.
 */
#include "flac_chain.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/types.h>
#include <unistd.h>

#include "common/text_util.h"

namespace {

// libFLAC's I/O on a stdio file, for chains read from and written back into one open file.
std::size_t read_file(void* data, std::size_t size, std::size_t count, FLAC__IOHandle file) {
    return std::fread(data, size, count, static_cast<std::FILE*>(file));
}
std::size_t write_file(const void* data, std::size_t size, std::size_t count, FLAC__IOHandle file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}
int seek_file(FLAC__IOHandle file, FLAC__int64 offset, int whence) {
    // fseeko takes an off_t, where fseek is bound to a long, which may be too narrow for large
    // files.
    return fseeko(static_cast<std::FILE*>(file), static_cast<off_t>(offset), whence);
}
FLAC__int64 tell_file(FLAC__IOHandle file) {
    return ftello(static_cast<std::FILE*>(file));
}
int at_end_of_file(FLAC__IOHandle file) {
    return std::feof(static_cast<std::FILE*>(file));
}
// The files are closed by their owners.
const FLAC__IOCallbacks kFileCallbacks{read_file, write_file,     seek_file,
                                       tell_file, at_end_of_file, nullptr};

// Copies all of `from` over `to` from its start and cuts `to` to that length.
std::optional<std::string> copy_over(std::FILE* from, std::FILE* to) {
    // Both files may stand anywhere after libFLAC's work, and `from` may still have unwritten
    // output in its buffer.
    if (std::fflush(from) != 0 || fseeko(from, 0, SEEK_SET) != 0 || fseeko(to, 0, SEEK_SET) != 0)
        return std::string(std::strerror(errno));
    std::vector<char> buffer(1 << 20);
    off_t length = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), from);
        // Zero means the end or a read error; ferror tells them apart after the loop.
        if (got == 0) break;
        if (std::fwrite(buffer.data(), 1, got, to) != got) return std::string(std::strerror(errno));
        length += static_cast<off_t>(got);
    }
    // ftruncate works beneath stdio's buffer, so the buffered bytes are flushed first. Without the
    // cut, a shorter result would keep the tail of the old file.
    if (std::ferror(from) || std::fflush(to) != 0 || ftruncate(fileno(to), length) != 0)
        return std::string(std::strerror(errno));
    return std::nullopt;
}

// What libFLAC's chain says went wrong, in plain words.
std::string chain_problem(FLAC__Metadata_Chain* chain) {
    return status_words(FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(chain)],
                        "FLAC__METADATA_CHAIN_STATUS_");
}

bool append_comment(FLAC__StreamMetadata* block, const std::string& name,
                    const std::string& value) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    // Allocates the entry's text, and fails on a name or value that Vorbis comments do not allow.
    if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(),
                                                                        value.c_str()))
        return false;
    // With false the block takes over the entry's memory instead of copying it. If appending
    // fails, that memory is still ours and is freed below.
    if (FLAC__metadata_object_vorbiscomment_append_comment(block, entry, false)) return true;
    std::free(entry.entry);
    return false;
}

// The chain takes a block over only when it is inserted.
bool insert_after(FLAC__Metadata_Iterator* it, FlacBlock& block) {
    // On failure `block` keeps its ownership and frees the block itself.
    if (!FLAC__metadata_iterator_insert_block_after(it, block.get())) return false;
    static_cast<void>(block.release());  // the chain owns it now
    return true;
}

// The lengths are compared before the bytes, so memcmp never runs past the shorter image.
bool same_picture(const FLAC__StreamMetadata_Picture& a, const FLAC__StreamMetadata_Picture& b) {
    return stored_picture_type(a) == stored_picture_type(b) &&
           std::strcmp(a.mime_type, b.mime_type) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(a.description),
                       reinterpret_cast<const char*>(b.description)) == 0 &&
           a.data_length == b.data_length && std::memcmp(a.data, b.data, a.data_length) == 0;
}

// Whether the block goes: every comment block, and a picture the new ones do not hold. A picture
// they hold stays as it is, with what it says of the image's size, and is not added again.
bool is_replaced(const FLAC__StreamMetadata& block, std::vector<FlacBlock>& pictures) {
    if (block.type == FLAC__METADATA_TYPE_VORBIS_COMMENT) return true;
    if (block.type != FLAC__METADATA_TYPE_PICTURE) return false;
    const auto kept = std::find_if(pictures.begin(), pictures.end(), [&](const FlacBlock& picture) {
        return same_picture(picture->data.picture, block.data.picture);
    });
    if (kept == pictures.end()) return true;
    // Each new picture spares one block only. If the file holds the same image twice and it is
    // given once, the first copy stays and the second is removed.
    pictures.erase(kept);
    return false;
}

}  // namespace

// For reading only: no file is left open for a later write. Null covers both lack of memory and a
// file libFLAC cannot read.
FlacChain read_chain(const std::string& path) {
    FlacChain chain(FLAC__metadata_chain_new());
    if (!chain || !FLAC__metadata_chain_read(chain.get(), path.c_str())) return nullptr;
    return chain;
}

Result<EditableChain> open_chain(const std::string& path) {
    // "r+" opens an existing file for reading and writing without emptying it; "e" keeps the
    // descriptor from programs started later.
    EditableChain edited{FilePointer(std::fopen(path.c_str(), "r+be")),
                         FlacChain(FLAC__metadata_chain_new())};
    if (!edited.file) return Result<EditableChain>::failure(std::strerror(errno));
    if (!edited.chain) return Result<EditableChain>::failure("out of memory");
    // A chain read through callbacks must also be written through callbacks, which is why
    // write_chain uses the same set.
    if (!FLAC__metadata_chain_read_with_callbacks(edited.chain.get(), edited.file.get(),
                                                  kFileCallbacks))
        return Result<EditableChain>::failure(chain_problem(edited.chain.get()));
    return edited;
}

// A file may store a type number that the enum has no name for. Copying the bytes gets that number
// without reading it as an enum value; the assertion guards the copy's size.
std::uint32_t stored_picture_type(const FLAC__StreamMetadata_Picture& picture) {
    std::uint32_t type = 0;
    static_assert(sizeof(picture.type) == sizeof(type));
    std::memcpy(&type, &picture.type, sizeof(type));
    return type;
}

// Tests one comment ahead of time, since comment_block gives up the whole block when a single
// entry is not legal.
bool is_storable_comment(const std::string& name, const std::string& value) {
    return FLAC__format_vorbiscomment_entry_name_is_legal(name.c_str()) &&
           FLAC__format_vorbiscomment_entry_value_is_legal(
               reinterpret_cast<const FLAC__byte*>(value.data()),
               static_cast<unsigned>(value.size()));
}

FlacBlock comment_block(const VorbisComments& comments) {
    FlacBlock block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
    if (!block) return nullptr;
    static const std::string vendor = "Peldora";
    // The entry only points at the static string. The const_cast holds because the final true
    // makes libFLAC store a copy.
    FLAC__StreamMetadata_VorbisComment_Entry vendor_entry{
        static_cast<FLAC__uint32>(vendor.size()),
        reinterpret_cast<FLAC__byte*>(const_cast<char*>(vendor.data()))};
    if (!FLAC__metadata_object_vorbiscomment_set_vendor_string(block.get(), vendor_entry, true))
        return nullptr;
    // Entries are appended in the order given, and a name may come more than once, which is how
    // several values of one field are stored.
    for (const auto& [name, value] : comments)
        if (!append_comment(block.get(), name, value)) return nullptr;
    return block;
}

// The limit is 16777216 bytes in all, so image, MIME type and description may together take up to
// 16777183; one byte more is refused.
Result<FlacBlock> picture_block(FLAC__StreamMetadata_Picture_Type type,
                                const std::string& mime_type, const std::string& description,
                                std::string_view data) {
    // A block's length is a 24-bit number; the picture's fixed fields take 32 bytes of it.
    if (data.size() + mime_type.size() + description.size() + 32 >= (std::size_t{1} << 24))
        return Result<FlacBlock>::failure(
            "the picture is larger than a FLAC PICTURE block can hold");
    FlacBlock block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE));
    // libFLAC's setters want writable, null-terminated text, so they get local copies and, with
    // true, make their own from those.
    std::string mime = mime_type;
    std::string text = description;
    // The block is tested first, so a failed allocation never reaches the setters.
    if (!block || !FLAC__metadata_object_picture_set_mime_type(block.get(), mime.data(), true) ||
        !FLAC__metadata_object_picture_set_description(
            block.get(), reinterpret_cast<FLAC__byte*>(text.data()), true) ||
        !FLAC__metadata_object_picture_set_data(
            block.get(), reinterpret_cast<FLAC__byte*>(const_cast<char*>(data.data())),
            static_cast<FLAC__uint32>(data.size()), true))
        return Result<FlacBlock>::failure("the picture cannot be stored");
    block->data.picture.type = type;
    return block;
}

namespace {

// Works in two passes: the first removes the old blocks and strikes from `pictures` those the file
// already holds, the second inserts what is left. The passes cannot be swapped, or the new blocks
// would be judged as old ones.
bool replace_comments_and_pictures(FLAC__Metadata_Chain* chain, FlacBlock comments,
                                   std::vector<FlacBlock> pictures) {
    FlacIterator it(FLAC__metadata_iterator_new());
    if (!it) return false;
    // Deleting moves the iterator to the block before, so the walk goes on from there.
    FLAC__metadata_iterator_init(it.get(), chain);
    do {
        // The false has a block removed outright, not turned into padding.
        if (is_replaced(*FLAC__metadata_iterator_get_block(it.get()), pictures) &&
            !FLAC__metadata_iterator_delete_block(it.get(), false))
            return false;
    } while (FLAC__metadata_iterator_next(it.get()));
    // Back at the first block, the stream information, which has to stay first; the comments go
    // right behind it.
    FLAC__metadata_iterator_init(it.get(), chain);
    if (!insert_after(it.get(), comments)) return false;
    if (!pictures.empty()) {
        // Walks to the last block. Each insertion then moves the iterator onto the new block, so
        // the pictures keep their order.
        while (FLAC__metadata_iterator_next(it.get())) {
        }
        for (FlacBlock& picture : pictures)
            if (!insert_after(it.get(), picture)) return false;
    }
    // Moves all padding to the end and merges it into one block, which the write can then shrink
    // or grow to fit.
    FLAC__metadata_chain_sort_padding(chain);
    return true;
}

}  // namespace

std::optional<std::string> write_chain(EditableChain& edited, FlacBlock comments,
                                       std::vector<FlacBlock> pictures) {
    FLAC__Metadata_Chain* chain = edited.chain.get();
    std::FILE* file = edited.file.get();
    // A failure here may leave the chain half edited, but nothing has been written to the file
    // yet.
    if (!replace_comments_and_pictures(chain, std::move(comments), std::move(pictures)))
        return chain_problem(chain);
    // libFLAC refuses the write call that does not fit this answer, so the branch is required. The
    // padding argument must be the same true in all three calls.
    if (!FLAC__metadata_chain_check_if_tempfile_needed(chain, true)) {
        if (!FLAC__metadata_chain_write_with_callbacks(chain, true, file, kFileCallbacks))
            return chain_problem(chain);
    } else {
        // The metadata outgrew its padding: libFLAC writes the whole file anew, and it is copied
        // back over the original in place rather than renamed over it.
        const FilePointer rewritten(std::tmpfile());
        if (!rewritten) return std::string(std::strerror(errno));
        // The original is only read here, for its audio; the new file goes to the temporary one.
        if (!FLAC__metadata_chain_write_with_callbacks_and_tempfile(
                chain, true, file, kFileCallbacks, rewritten.get(), kFileCallbacks))
            return chain_problem(chain);
        if (const auto problem = copy_over(rewritten.get(), file)) return problem;
    }
    // Brings out write errors still waiting in stdio's buffer while they can be reported.
    if (std::fflush(file) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
}
