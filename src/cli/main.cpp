// peldora-cli: the batch front end. Argument parsing and printing only; the engine converts.
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/conversion.h"
#include "engine/conversion_log.h"
#include "engine/dependencies.h"
#include "engine/input_list_rules.h"
#include "interruption.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: peldora-cli --to FORMAT [--out DIR] [--] PATH...\n"
    "Converts audio files between WAV, FLAC, ALAC (M4A) and CD WAV (44.1 kHz, 16-bit).\n"
    "\n"
    "  --to FORMAT  wav, flac, alac or cd_wav\n"
    "  --out DIR    write the outputs into DIR (created when missing); default: next to\n"
    "               each input\n"
    "  --help       show this help\n"
    "  --version    show the version\n"
    "\n"
    "Each PATH is a file or a folder; a folder gives its WAV, FLAC and M4A files (not those\n"
    "of its subfolders). The log goes to standard output, everything else to standard error.\n"
    "Exit status: 0 when no file failed, 1 when a file failed, 2 for a usage error.\n";

struct Options {
    std::string format_name;
    FormatType format = FormatType::wav;
    std::optional<std::string> out_dir;
    std::vector<std::string> paths;
};

int usage_error(const std::string& message) {
    std::cerr << "peldora-cli: " << message << "\nTry 'peldora-cli --help'.\n";
    return 2;
}

std::string format_names() {
    std::string names;
    for (const FormatFacts& facts : kFormats)
        names += (names.empty() ? "" : ", ") + std::string(facts.name);
    return names;
}

// Parses argv into options; returns an exit status when the program must end right away.
std::optional<int> parse_arguments(int argc, char** argv, Options& options) {
    bool only_paths = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (only_paths || arg.empty() || arg[0] != '-' || arg == "-") {
            options.paths.push_back(arg);
        } else if (arg == "--") {
            only_paths = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--version") {
            std::cout << "peldora-cli " << PELDORA_VERSION << "\n";
            return 0;
        } else if (arg == "--to" || arg == "--out") {
            if (i + 1 >= argc) return usage_error("option " + arg + " needs a value");
            (arg == "--to" ? options.format_name : options.out_dir.emplace()) = argv[++i];
        } else if (arg.rfind("--to=", 0) == 0) {
            options.format_name = arg.substr(5);
        } else if (arg.rfind("--out=", 0) == 0) {
            options.out_dir = arg.substr(6);
        } else {
            return usage_error("unknown option " + arg);
        }
    }
    if (options.format_name.empty()) return usage_error("missing --to FORMAT");
    const std::optional<FormatType> format = parse_format(options.format_name);
    if (!format)
        return usage_error("unknown format " + options.format_name + " (" + format_names() + ")");
    options.format = *format;
    if (options.paths.empty()) return usage_error("no PATH given");
    return std::nullopt;
}

// The input list, built by the same acceptance rules as the window's; refusals go to stderr.
std::vector<InputFile> collect_inputs(const std::vector<std::string>& paths) {
    std::vector<LeftOutPath> left_out;
    std::vector<std::string> list;
    std::vector<InputFile> inputs;
    for (const auto& candidate : expand_input_paths(paths, &left_out)) {
        InputVerdict verdict = judge_input_candidate(candidate, list);
        if (verdict.accepted) {
            list.push_back(verdict.accepted->file.path);
            inputs.push_back(std::move(verdict.accepted->file));
        } else
            std::cerr << "peldora-cli: " << candidate << ": "
                      << describe_rejection(verdict.rejection) << "\n";
    }
    for (const auto& [path, reason] : left_out)
        std::cerr << "peldora-cli: " << path << ": " << reason << "\n";
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const auto early_exit = parse_arguments(argc, argv, options)) return *early_exit;

    // Standard output carries the log alone.
    auto write_log = [](const std::vector<std::string>& messages) {
        for (const auto& message : messages) std::cout << message << "\n";
        std::cout.flush();
    };

    if (const auto missing = missing_dependencies(); !missing.empty())
        std::cerr << describe_missing_dependencies(missing) << "\n";

    const std::vector<InputFile> inputs = collect_inputs(options.paths);
    if (inputs.empty()) {
        std::cerr << "peldora-cli: No files selected\n";
        return 2;
    }
    if (options.out_dir) {
        if (const auto problem = create_output_folder(*options.out_dir)) {
            std::cerr << "peldora-cli: cannot create output folder " << *options.out_dir << ": "
                      << *problem << "\n";
            return 2;
        }
    }

    const std::stop_token interrupted = stop_on_interrupt_signals();
    RunCounts counts;
    const int total = static_cast<int>(inputs.size());
    for (int i = 0; i < total && !interrupted.stop_requested(); ++i) {
        const ConversionResult result =
            convert_file(inputs[i], options.format, options.out_dir, interrupted);
        if (const auto line = format_cd_wav_error_line(result)) std::cerr << *line << "\n";
        counts.count(result);
        write_log(format_conversion_entry(i + 1, total, result));
    }
    write_log(format_run_summary(counts.success, counts.failed, counts.skipped));
    if (const int signal = caught_interrupt_signal()) {
        std::cerr << "peldora-cli: interrupted; files already converted are kept\n";
        return 128 + signal;
    }
    return counts.failed > 0 ? 1 : 0;
}
