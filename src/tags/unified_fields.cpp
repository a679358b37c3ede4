/*
 * Brings field lists into one shape after reading and into a container's shape before writing. The
 * list keeps its order and is searched linearly by exact key, so keys are put in upper case before
 * any number or total is looked up. Reading cuts "3/12" into two fields, and writing with joined
 * totals puts them together again.
 */
#include "unified_fields.h"

#include <algorithm>

#include "common/text_util.h"

namespace {

struct NumberKeys {
    const char* number;
    const char* total;
    const char* vorbis_alias;  // the other total name Vorbis comments use
};
const NumberKeys number_keys[] = {
    {"TRACKNUMBER", "TRACKTOTAL", "TOTALTRACKS"},
    {"DISCNUMBER", "DISCTOTAL", "TOTALDISCS"},
};

Fields::iterator find_field(Fields& fields, const std::string& key) {
    return std::find_if(fields.begin(), fields.end(),
                        [&](const auto& field) { return field.first == key; });
}

// Cuts "number/total" of one number field into its two fields.
void separate_total(Fields& fields, const NumberKeys& keys) {
    auto number = find_field(fields, keys.number);
    if (number == fields.end() || number->second.empty()) return;
    const std::string text = number->second.front();
    const auto slash = text.find('/');
    if (slash == std::string::npos) return;
    const std::string total = text.substr(slash + 1, text.find('/', slash + 1) - slash - 1);
    number->second.front() = text.substr(0, slash);
    // Inserting may move the vector's storage and invalidate number, so it is set again from the
    // returned iterator, one place before the new total.
    if (!total.empty() && find_field(fields, keys.total) == fields.end())
        number = fields.insert(number + 1, {keys.total, {total}}) - 1;
    // A text like "/12" leaves an empty number, whose field is removed so that only the total
    // remains.
    if (number->second.front().empty()) fields.erase(number);
}

}  // namespace

// A repeated key gathers its values in the first entry, in order and with duplicates kept.
void add_field(Fields& fields, const std::string& key, const std::vector<std::string>& values) {
    const auto found = find_field(fields, key);
    if (found == fields.end())
        fields.emplace_back(key, values);
    else
        found->second.insert(found->second.end(), values.begin(), values.end());
}

Fields with_separate_totals(const Fields& fields) {
    Fields separate;
    for (const auto& [key, values] : fields) {
        std::string name = to_upper(key);
        for (const NumberKeys& keys : number_keys)
            if (name == keys.vorbis_alias) name = keys.total;
        add_field(separate, name, values);
    }
    // Runs after all fields are gathered, so a total of its own is found wherever it stood in the
    // input.
    for (const NumberKeys& keys : number_keys) separate_total(separate, keys);
    return separate;
}

Fields with_joined_totals(const Fields& fields) {
    Fields joined = with_upper_case_keys(fields);
    for (const NumberKeys& keys : number_keys) {
        const auto total = find_field(joined, keys.total);
        if (total == joined.end()) continue;
        const std::string total_text = total->second.empty() ? "" : total->second.front();
        // The text is copied before the erase, and the number is looked up after it, since erasing
        // invalidates iterators.
        joined.erase(total);
        // An empty total vanishes with its field and leaves the number as it is: "3" does not
        // become "3/".
        if (total_text.empty()) continue;
        const auto number = find_field(joined, keys.number);
        if (number == joined.end() || number->second.empty())
            joined.emplace_back(keys.number, std::vector<std::string>{"0/" + total_text});
        else
            number->second.front() += "/" + total_text;
    }
    return joined;
}

Fields with_upper_case_keys(const Fields& fields) {
    Fields upper;
    for (const auto& [key, values] : fields) add_field(upper, to_upper(key), values);
    return upper;
}

std::optional<std::string> left_out_fields(const std::vector<std::string>& keys,
                                           const std::string& container) {
    if (keys.empty()) return std::nullopt;
    std::string names;
    for (const std::string& key : keys) names += (names.empty() ? "" : ", ") + key;
    return container + " has no place for " + names + "; the other fields were written";
}
