#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The neutral tag map between ID3, Vorbis comments and MP4 atoms. Keys come from a fixed
// vocabulary: title, artist, album, date, genre, tracknumber, totaltracks, discnumber,
// totaldiscs, albumartist, composer. Insertion-ordered: setting a present key replaces its value
// in place; the FLAC writer keeps this order.
class TagSet {
  public:
    using Entry = std::pair<std::string, std::string>;

    void set(std::string_view key, std::string value) {
        for (auto& entry : entries_) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        }
        entries_.emplace_back(std::string(key), std::move(value));
    }
    const std::string* get(std::string_view key) const {
        for (const auto& entry : entries_)
            if (entry.first == key) return &entry.second;
        return nullptr;
    }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    bool operator==(const TagSet&) const = default;

  private:
    std::vector<Entry> entries_;
};

// One cover image; only one is ever carried.
struct CoverArt {
    std::string data;  // the image bytes
    std::string mime_type;
    bool operator==(const CoverArt&) const = default;
};
