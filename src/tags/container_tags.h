#pragma once

#include <string>

#include "common/container.h"
#include "tags/all_tags.h"

// Each container's one reader and one writer of the whole record; every other tag function is a
// filter in front of them.
//
// Reading gives every field under its unified key (upper case), with its values as the file
// stores them: a "number/total" stays whole, Vorbis's TOTALTRACKS stays under its own name. It
// gives the empty record for a file it cannot read whole.
//
// Writing replaces the file's tags and pictures with the record's. Totals given as fields of
// their own (TRACKTOTAL, DISCTOTAL) are joined to their number where the container keeps them
// there; keys are written as spelled where the container keeps their case (Vorbis comments).
struct ContainerTags {
    AllTags (*read)(const std::string& path);
    TagWriteReport (*write)(const std::string& path, const AllTags& tags);
};

const ContainerTags& container_tags(Container container);

// The record of the file's container, chosen by the lower-cased extension; the empty record for
// any other file and on any failure.
AllTags read_record(const std::string& path);

AllTags read_wav_record(const std::string& path);
TagWriteReport write_wav_record(const std::string& path, const AllTags& tags);
AllTags read_flac_record(const std::string& path);
TagWriteReport write_flac_record(const std::string& path, const AllTags& tags);
AllTags read_mp4_record(const std::string& path);
TagWriteReport write_mp4_record(const std::string& path, const AllTags& tags);
