/*
 * Declares, for WAV, FLAC and MP4 files, one function that reads the whole tag record from a path
 * and one that writes it back.
 */
#pragma once

#include <string>

#include "tags/all_tags.h"

// Each container's half of read_all_tags and write_all_tags.
AllTags read_wav_all_tags(const std::string& path);
TagWriteReport write_wav_all_tags(const std::string& path, const AllTags& tags);
AllTags read_flac_all_tags(const std::string& path);
TagWriteReport write_flac_all_tags(const std::string& path, const AllTags& tags);
AllTags read_mp4_all_tags(const std::string& path);
TagWriteReport write_mp4_all_tags(const std::string& path, const AllTags& tags);
