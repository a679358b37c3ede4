#pragma once

// The loudness fields of the record: ReplayGain 2.0 gains and peaks written as their texts, and
// taking out the gains a source carried where they no longer hold.

#include <string>

#include "tags/all_tags.h"

enum class GainScope { track, album };

// "-5.65 dB": the gain to the -18 LUFS reference, two decimals.
std::string gain_text(double gain_db);
// "0.998718": the sample peak as a fraction of full scale, six decimals.
std::string peak_text(double peak);

// Sets REPLAYGAIN_TRACK_GAIN and REPLAYGAIN_TRACK_PEAK (or the album's), replacing what the
// record held under those keys, in any letter case.
void set_gain_fields(AllTags& tags, GainScope scope, double gain_db, double peak);

// The loudness fields of one kind or of both.
enum class GainFields { replaygain, replaygain_and_r128 };

// Takes out every REPLAYGAIN_* field and, with replaygain_and_r128, every R128_* field.
void drop_gain_fields(AllTags& tags, GainFields fields);
