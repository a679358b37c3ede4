// The one reader and writer of a FLAC file's Vorbis comments and PICTURE blocks, with libFLAC so
// that the comments keep their order and their names' letter case.
#include <cstdlib>
#include <optional>
#include <utility>

#include "common/text_util.h"
#include "container_tags.h"
#include "flac_chain.h"
#include "unified_fields.h"

namespace {

// Names are upper-cased before they are compared with this, so a file's own letter case doesn't
// matter. Reading leaves the field out of the record and writing ignores it among the caller's
// fields, so the value already in the file is the one that survives a rewrite.
constexpr const char* kChannelMaskKey = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK";

// The channel layout comment the encoder wrote, which a rewrite of the comments keeps.
std::optional<std::pair<std::string, std::string>> channel_mask_comment(
    FLAC__Metadata_Chain* chain) {
    FlacIterator it(FLAC__metadata_iterator_new());
    if (!it) return std::nullopt;
    FLAC__metadata_iterator_init(it.get(), chain);
    do {
        const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
        // In a do-while loop, continue jumps to the condition, so the iterator still moves on to
        // the next block.
        if (block->type != FLAC__METADATA_TYPE_VORBIS_COMMENT) continue;
        const FLAC__StreamMetadata_VorbisComment& comments = block->data.vorbis_comment;
        for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
            char* name = nullptr;
            char* value = nullptr;
            // On success libFLAC allocates both strings with malloc and the caller must free them.
            // An entry it cannot split, such as one without "=", is skipped.
            if (!FLAC__metadata_object_vorbiscomment_entry_to_name_value_pair(comments.comments[i],
                                                                              &name, &value))
                continue;
            // The pair is copied out before the frees, so both strings are released whether or not
            // the name matched. The name keeps the letter case it was stored with.
            std::optional<std::pair<std::string, std::string>> found;
            if (to_upper(name) == kChannelMaskKey) found.emplace(name, value);
            std::free(name);
            std::free(value);
            if (found) return found;
        }
    } while (FLAC__metadata_iterator_next(it.get()));
    return std::nullopt;
}

void add_comments(Fields& fields, const FLAC__StreamMetadata_VorbisComment& block) {
    for (FLAC__uint32 i = 0; i < block.num_comments; ++i) {
        char* name = nullptr;
        char* value = nullptr;
        if (!FLAC__metadata_object_vorbiscomment_entry_to_name_value_pair(block.comments[i], &name,
                                                                          &value))
            continue;
        // The upper-cased name is both what the exclusions below test and the key in the record,
        // so "Title" and "TITLE" arrive as the same key.
        const std::string key = to_upper(name);
        // Pictures stored as comments (the Ogg form) are no text fields, and the channel layout
        // describes the stream, which the encoder names.
        if (key != "METADATA_BLOCK_PICTURE" && key != "COVERART" && key != kChannelMaskKey)
            add_field(fields, key, {value});
        std::free(name);
        std::free(value);
    }
}

// A type FLAC does not define (past 20, "publisher logo") reads as 0, "other".
TaggedPicture tagged_picture(const FLAC__StreamMetadata_Picture& block) {
    const std::uint32_t type = stored_picture_type(block);
    // The image is copied by its length because it can contain zero bytes, while the MIME type and
    // description are read up to their terminating zero.
    return {
        std::string(reinterpret_cast<const char*>(block.data), block.data_length), block.mime_type,
        type <= FLAC__STREAM_METADATA_PICTURE_TYPE_PUBLISHER_LOGOTYPE ? static_cast<int>(type) : 0,
        reinterpret_cast<const char*>(block.description)};
}

}  // namespace

AllTags read_flac_record(const std::string& path) {
    const FlacChain chain = read_chain(path);
    AllTags all;
    // A file that read_chain rejects gives an empty record, not the part before the damage.
    if (!chain) return all;
    FlacIterator it(FLAC__metadata_iterator_new());
    if (!it) return all;
    // The iterator only borrows the chain, which must outlive it. It starts on the first block, so
    // the loop handles a block before it first advances.
    FLAC__metadata_iterator_init(it.get(), chain.get());
    do {
        const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it.get());
        if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            add_comments(all.fields, block->data.vorbis_comment);
        else if (block->type == FLAC__METADATA_TYPE_PICTURE)
            all.pictures.push_back(tagged_picture(block->data.picture));
    } while (FLAC__metadata_iterator_next(it.get()));
    return all;
}

TagWriteReport write_flac_record(const std::string& path, const AllTags& tags) {
    Result<EditableChain> opened = open_chain(path);
    if (!opened.ok()) return tags_not_written(opened.reason());
    EditableChain chain = opened.take();
    VorbisComments comments;
    // Taken while the chain still holds the old comments, since write_chain replaces them. It goes
    // in first, ahead of the caller's fields.
    if (auto layout = channel_mask_comment(chain.chain.get())) comments.push_back(*layout);
    std::vector<std::string> refused;
    for (const auto& [key, values] : tags.fields)
        for (const std::string& value : values) {
            // Skipped even when the file has no layout comment, so a record from another file
            // cannot bring in a layout that doesn't describe this stream.
            if (to_upper(key) == kChannelMaskKey) continue;
            if (is_storable_comment(key, value))
                comments.emplace_back(key, value);
            else if (refused.empty() || refused.back() != key)
                refused.push_back(key);
        }
    FlacBlock block = comment_block(comments);
    // The caller's fields were filtered above, so a null block is put down to memory.
    if (!block) return tags_not_written("out of memory");
    TagWriteReport report;
    report.tags_failure = left_out_fields(refused, "a Vorbis comment");
    std::vector<FlacBlock> pictures;
    for (const TaggedPicture& picture : tags.pictures) {
        Result<FlacBlock> made =
            picture_block(static_cast<FLAC__StreamMetadata_Picture_Type>(picture.type),
                          picture.mime_type, picture.description, picture.data);
        // A picture that cannot be stored doesn't stop the write. With several such pictures, the
        // reason of the last one is reported.
        if (made.ok())
            pictures.push_back(made.take());
        else
            report.cover_failure = made.reason();
    }
    // Comes last, once every block is built. If it fails, its reason replaces the report,
    // including any notes on left-out fields or pictures.
    if (const auto problem = write_chain(chain, std::move(block), std::move(pictures)))
        return tags_not_written(*problem);
    return report;
}
