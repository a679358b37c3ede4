#include "tags/flac_vorbis.h"

#include <FLAC/metadata.h>
#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>

#include <cstdlib>
#include <memory>

#include "common/text_util.h"
#include "no_throw.h"
#include "readers.h"
#include "taglib_text.h"
#include "track_numbers.h"

namespace {

struct ChainDeleter {
    void operator()(FLAC__Metadata_Chain* chain) const { FLAC__metadata_chain_delete(chain); }
};
struct IteratorDeleter {
    void operator()(FLAC__Metadata_Iterator* it) const { FLAC__metadata_iterator_delete(it); }
};
struct BlockDeleter {
    void operator()(FLAC__StreamMetadata* block) const { FLAC__metadata_object_delete(block); }
};
using Chain = std::unique_ptr<FLAC__Metadata_Chain, ChainDeleter>;
using Iterator = std::unique_ptr<FLAC__Metadata_Iterator, IteratorDeleter>;
using Block = std::unique_ptr<FLAC__StreamMetadata, BlockDeleter>;

// What libFLAC's chain says went wrong, in plain words.
std::string chain_problem(FLAC__Metadata_Chain* chain) {
    return status_words(FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(chain)],
                        "FLAC__METADATA_CHAIN_STATUS_");
}

// Every metadata block of the file, checked by libFLAC; none when one of them is damaged.
Chain read_chain(const std::string& path) {
    Chain chain(FLAC__metadata_chain_new());
    if (!chain || !FLAC__metadata_chain_read(chain.get(), path.c_str())) return nullptr;
    return chain;
}

struct CommentField {
    const char* name;
    const char* total_key;  // set for the "number/total" fields
};

// An explicit total comes after its number field, so it replaces a total the number carried.
const CommentField fields_in_reading_order[] = {
    {"title", nullptr},       {"artist", nullptr},          {"album", nullptr},
    {"date", nullptr},        {"genre", nullptr},           {"tracknumber", "totaltracks"},
    {"totaltracks", nullptr}, {"discnumber", "totaldiscs"}, {"totaldiscs", nullptr},
    {"albumartist", nullptr}, {"composer", nullptr},
};

bool append_comment(FLAC__StreamMetadata* block, const std::string& name,
                    const std::string& value) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(),
                                                                        value.c_str()))
        return false;
    if (FLAC__metadata_object_vorbiscomment_append_comment(block, entry, false)) return true;
    std::free(entry.entry);
    return false;
}

Block comment_block(const TagSet& tags) {
    Block block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
    if (!block) return nullptr;
    static const std::string vendor = "Peldora";
    FLAC__StreamMetadata_VorbisComment_Entry vendor_entry{
        static_cast<FLAC__uint32>(vendor.size()),
        reinterpret_cast<FLAC__byte*>(const_cast<char*>(vendor.data()))};
    if (!FLAC__metadata_object_vorbiscomment_set_vendor_string(block.get(), vendor_entry, true))
        return nullptr;
    for (const auto& [key, value] : tags)
        if (!is_total_key(key) && !append_comment(block.get(), key, value)) return nullptr;
    return block;
}

// Only the picture type, MIME type and bytes are filled; the rest stays empty or zero.
Block picture_block(std::string_view cover, const std::string& mime_type) {
    Block block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE));
    if (!block) return nullptr;
    block->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
    std::string mime = mime_type;
    if (!FLAC__metadata_object_picture_set_mime_type(block.get(), mime.data(), true) ||
        !FLAC__metadata_object_picture_set_data(
            block.get(), reinterpret_cast<FLAC__byte*>(const_cast<char*>(cover.data())),
            static_cast<FLAC__uint32>(cover.size()), true))
        return nullptr;
    return block;
}

// The chain takes a block over only when it is inserted.
bool insert_after(FLAC__Metadata_Iterator* it, Block& block) {
    if (!FLAC__metadata_iterator_insert_block_after(it, block.get())) return false;
    static_cast<void>(block.release());  // the chain owns it now
    return true;
}

bool replace_comments_and_add_picture(FLAC__Metadata_Chain* chain, Block comments, Block picture) {
    Iterator it(FLAC__metadata_iterator_new());
    if (!it) return false;
    // Deleting moves the iterator to the block before, so the walk goes on from there.
    FLAC__metadata_iterator_init(it.get(), chain);
    do {
        if (FLAC__metadata_iterator_get_block_type(it.get()) ==
                FLAC__METADATA_TYPE_VORBIS_COMMENT &&
            !FLAC__metadata_iterator_delete_block(it.get(), false))
            return false;
    } while (FLAC__metadata_iterator_next(it.get()));
    // The comments go right after the stream information; the picture after every block already
    // there, so an existing first picture stays first.
    FLAC__metadata_iterator_init(it.get(), chain);
    if (!insert_after(it.get(), comments)) return false;
    if (picture) {
        while (FLAC__metadata_iterator_next(it.get())) {
        }
        if (!insert_after(it.get(), picture)) return false;
    }
    FLAC__metadata_chain_sort_padding(chain);
    return true;
}

}  // namespace

TagSet read_flac_tags(const std::string& path) {
    // TagLib skips blocks it cannot parse and would answer what it read before them.
    if (!read_chain(path)) return {};
    TagLib::FLAC::File file(path.c_str(), false);
    const TagLib::Ogg::XiphComment* comment = file.isValid() ? file.xiphComment() : nullptr;
    TagSet tags;
    if (!comment) return tags;
    // TagLib keeps field names in upper case.
    const TagLib::Ogg::FieldListMap& fields = comment->fieldListMap();
    for (const CommentField& field : fields_in_reading_order) {
        const auto found = fields.find(to_upper(field.name));
        if (found == fields.end() || found->second.isEmpty()) continue;
        const std::string value = from_taglib(found->second.front());
        if (field.total_key)
            set_number_and_total(tags, field.name, field.total_key, value);
        else
            tags.set(field.name, value);
    }
    return tags;
}

std::optional<CoverArt> read_flac_cover(const std::string& path) {
    if (!read_chain(path)) return std::nullopt;
    TagLib::FLAC::File file(path.c_str(), false);
    if (!file.isValid() || file.pictureList().isEmpty()) return std::nullopt;
    const TagLib::FLAC::Picture* picture = file.pictureList().front();
    return CoverArt{from_bytes(picture->data()), from_taglib(picture->mimeType())};
}

TagWriteReport write_flac_tags(const std::string& path, const TagSet& tags, std::string_view cover,
                               const std::string& mime_type) {
    return report_or_reason([&] {
        Chain chain(FLAC__metadata_chain_new());
        if (!chain) return tags_not_written("out of memory");
        if (!FLAC__metadata_chain_read(chain.get(), path.c_str()))
            return tags_not_written(chain_problem(chain.get()));
        Block comments = comment_block(tags);
        if (!comments) return tags_not_written("a tag cannot be stored as a Vorbis comment");
        TagWriteReport report;
        Block picture;
        // A block's length is a 24-bit number; the picture's fixed fields take 32 bytes of it.
        if (cover.size() + mime_type.size() + 32 >= (std::size_t{1} << 24))
            report.cover_failure = "the picture is larger than a FLAC PICTURE block can hold";
        else if (!cover.empty() && !(picture = picture_block(cover, mime_type)))
            report.cover_failure = "the picture cannot be stored";
        if (!replace_comments_and_add_picture(chain.get(), std::move(comments),
                                              std::move(picture)) ||
            !FLAC__metadata_chain_write(chain.get(), true, false))
            return tags_not_written(chain_problem(chain.get()));
        return report;
    });
}
