#pragma once

// A ReplayGain run's albums: the files of one output folder and one ALBUM tag (or of one folder,
// without one). Their tracks wait, converted whole under their temporary names, until the last
// file of their folder is done, since a file's ALBUM tag is known only once its conversion has
// read its tags; then each album's values go into its tracks, and they take their final names.

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/batch.h"

class BatchAlbums {
  public:
    // Groups the files of a ReplayGain run by output folder, skipped and failed ones too, since
    // they leave their album unwhole; files converted without ReplayGain are in no album.
    explicit BatchAlbums(const std::vector<PlannedConversion>& plan);

    // Whether the file's output waits for its album.
    bool holds(std::size_t index) const {
        return !folder_of_.empty() && folder_of_[index].has_value();
    }

    // Records that a file of an album is done, and whether it counts as done on the bar. The
    // folder's last file to finish, on whichever worker, completes the folder's albums in `plan`,
    // and gets every file of the folder with whether it counts; the others get none.
    std::vector<std::pair<std::size_t, bool>> finish(std::vector<PlannedConversion>& plan,
                                                     std::size_t index, bool counts);

  private:
    // The files of one output folder, in list order, and how many of them are converted,
    // skipped or failed so far.
    struct Folder {
        std::vector<std::size_t> files;
        std::size_t finished = 0;
    };

    std::vector<Folder> folders_;
    // Each file's folder; none without ReplayGain, and empty for a run without it.
    std::vector<std::optional<std::size_t>> folder_of_;
    std::mutex mutex_;
    // Per held track: whether it counts as done on the bar. One byte each, not vector<bool>'s
    // shared words, which workers of other albums write at the same time.
    std::vector<unsigned char> counts_done_;
};

// Writes its album's values into a held output's tags (where the build has a tag library) and
// into its result.
void add_album_gain(PlannedConversion& planned, const GainValues& album);
