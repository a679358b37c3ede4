/*
 * Inspects the file once, shares that result with two readers and drops the readers' answers,
 * since only a crash or trap counts.
 */
#include "file_readers.h"

#include "engine/inspection.h"
#include "tags/fixed_set.h"

void read_everything(const std::string& path) {
    const InputFile input{path, inspect_stream(path)};
    if (!input.stream.ok() && input.stream.reason().empty()) __builtin_trap();  // a reason
    get_file_format_type(path, input.stream);
    get_input_file_info(input);
    read_metadata(path);
    extract_cover_art(path);
}
