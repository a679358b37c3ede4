// peldora-cli: the batch front end. Argument parsing and printing only; the engine converts.
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text_util.h"
#include "engine/batch.h"
#include "engine/conversion.h"
#include "engine/conversion_log.h"
#include "engine/dependencies.h"
#include "engine/input_list_rules.h"
#include "engine/json_report.h"
#include "interruption.h"
#include "progress_line.h"

namespace {

// Printed whole by --help; a usage error only points to it. The range of --jobs and the exit
// statuses promised here are kept by parse_arguments, convert and main, so text and code must
// change together.
constexpr std::string_view kUsage =
    "Usage: peldora-cli --to FORMAT [--out DIR] [--recursive] [--existing skip|rename]\n"
    "                   [--all-tags] [--verify] [--replaygain] [--split-tracks]\n"
    "                   [--name TEMPLATE] [--jobs N]\n"
    "                   [--dry-run] [--json] [--] PATH...\n"
    "Converts audio files between WAV, FLAC, ALAC (M4A) and CD WAV (44.1 kHz, 16-bit).\n"
    "\n"
    "  --to FORMAT      wav, flac, alac or cd_wav\n"
    "  --out DIR        write the outputs into DIR (created when missing); default: next to\n"
    "                   each input\n"
    "  --recursive      a folder gives the files of its subfolders too; with --out, each\n"
    "                   output keeps its path below the folder\n"
    "  --existing MODE  when an output's name is taken: rename (the default) finds a free\n"
    "                   name, skip leaves the file out; nothing is ever overwritten\n"
    "  --all-tags       carry every tag field and every picture, not only the usual fields\n"
    "                   and the cover\n"
    "  --verify         decode each output again and compare it with its source\n"
    "  --replaygain     measure each output as it is written and tag its ReplayGain 2.0\n"
    "                   track and album gain and peak (an album: the outputs of one folder\n"
    "                   with one ALBUM tag)\n"
    "  --split-tracks   cut each album image with a cue sheet (a .cue beside it that names\n"
    "                   it, or one embedded in a FLAC) into its tracks, \"NN - Title\" each,\n"
    "                   tagged from the image and the sheet\n"
    "  --name TEMPLATE  name each output from its tags, folders and all, below the output\n"
    "                   folder, e.g. '{albumartist}/{album}/[{discnumber}-]{tracknumber:02}\n"
    "                   {title}': {field} inserts a tag (artist, albumartist, album, title,\n"
    "                   tracknumber, discnumber, date, year, genre, composer) or the input's\n"
    "                   stem, :02 pads a number with zeros, [...] is left out when a field\n"
    "                   in it is missing\n"
    "  --jobs N         convert N files at once, 1 to 64; default: one per core\n"
    "  --dry-run        print each file's planned output or skip, and convert nothing\n"
    "  --json           write one JSON object per file (JSON Lines) instead of the log\n"
    "  --help           show this help\n"
    "  --version        show the version\n"
    "\n"
    "Each PATH is a file or a folder; a folder gives its WAV, FLAC and M4A files (with\n"
    "--recursive, also those of its subfolders). The log goes to standard output, everything\n"
    "else to standard error.\n"
    "Exit status: 0 when no file failed, 1 when a file failed, 2 for a usage error; when\n"
    "interrupted, 128 + the signal: 130 for Ctrl+C (SIGINT), 143 for SIGTERM, 129 for SIGHUP.\n";

// What the command line asks for. The wav that format starts with is never a silent choice:
// parse_arguments either replaces it or makes main return.
struct Options {
    std::string format_name;
    FormatType format = FormatType::wav;
    std::optional<std::string> out_dir;
    int jobs = default_jobs();
    bool recursive = false;
    ConversionOptions conversion;
    bool dry_run = false;
    bool json = false;
    std::vector<std::string> paths;
};

// Answers the exit status as well as printing, so a parsing step can report and leave in one
// return statement.
int usage_error(const std::string& message) {
    std::cerr << "peldora-cli: " << message << "\nTry 'peldora-cli --help'.\n";
    return 2;
}

// Built from kFormats, so the message about an unknown format follows the table.
std::string format_names() {
    std::string names;
    for (const FormatFacts& facts : kFormats)
        names += (names.empty() ? "" : ", ") + std::string(facts.name);
    return names;
}

// Both spellings, "--jobs 4" and "--jobs=4", are recognised through this list. An option missing
// here is refused as unknown, even if the code after the loop looks for its value.
bool takes_value(const std::string& option) {
    return option == "--to" || option == "--out" || option == "--jobs" || option == "--existing" ||
           option == "--name";
}

// Parses argv into options; returns an exit status when the program must end right away.
std::optional<int> parse_arguments(int argc, char** argv, Options& options) {
    // Set by "--" and never cleared: each later argument is a path, so a file named --json can
    // still be given.
    bool only_paths = false;
    // Values are gathered in the loop and checked after it, so a repeated option keeps its last
    // value and only that one is checked: "--jobs 2 --jobs 4" runs with 4.
    std::map<std::string, std::string> values;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An empty argument and a lone "-" count as paths, not options; the input rules judge them
        // later.
        if (only_paths || arg.empty() || arg[0] != '-' || arg == "-") {
            options.paths.push_back(arg);
        } else if (arg == "--") {
            only_paths = true;
        } else if (arg == "--help" || arg == "-h") {
            // Leaves at once with 0, so a missing --to or a bad value gathered earlier goes
            // unreported; an unknown option before --help is still refused first.
            std::cout << kUsage;
            return 0;
        } else if (arg == "--version") {
            std::cout << "peldora-cli " << PELDORA_VERSION << "\n";
            return 0;
        } else if (arg == "--dry-run") {
            options.dry_run = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--recursive") {
            options.recursive = true;
        } else if (arg == "--all-tags") {
            options.conversion.all_tags = true;
        } else if (arg == "--verify") {
            options.conversion.verify = true;
        } else if (arg == "--replaygain") {
            options.conversion.replaygain = true;
        } else if (arg == "--split-tracks") {
            options.conversion.split_tracks = true;
        } else if (takes_value(arg)) {
            if (i + 1 >= argc) return usage_error("option " + arg + " needs a value");
            // The next argument is the value whatever it looks like, and the step past it keeps it
            // from being parsed again: "--out --json" names a folder --json.
            values[arg] = argv[++i];
        } else if (const auto eq = arg.find('=');
                   eq != std::string::npos && takes_value(arg.substr(0, eq))) {
            // Cut at the first equals sign, so the value may hold more of them: "--name=a=b"
            // stores "a=b".
            values[arg.substr(0, eq)] = arg.substr(eq + 1);
        } else {
            // Flags take no value, so "--json=1" ends here too.
            return usage_error("unknown option " + arg);
        }
    }
    if (values.contains("--to")) options.format_name = values["--to"];
    // Set only when given: reading an absent key would yield an empty string, and main would then
    // try to use that as the output folder.
    if (values.contains("--out")) options.out_dir = values["--out"];
    if (values.contains("--jobs")) {
        const std::optional<int> jobs = parse_whole_number(values["--jobs"]);
        // Text that gives no number and a number out of range get the same message. Both limits
        // are allowed: 1 and 64 pass, 0 and 65 do not.
        if (!jobs || *jobs < 1 || *jobs > 64)
            return usage_error("--jobs takes a number from 1 to 64, not " + values["--jobs"]);
        options.jobs = *jobs;
    }
    if (values.contains("--existing")) {
        const std::string& mode = values["--existing"];
        if (mode != "skip" && mode != "rename")
            return usage_error("--existing takes skip or rename, not " + mode);
        // The check above leaves two words, so what is not skip is rename.
        options.conversion.existing =
            mode == "skip" ? ExistingOutput::skip : ExistingOutput::rename;
    }
    if (values.contains("--name")) {
        // Parsed here so that a bad template ends the program before any input is looked at.
        Result<NameTemplate> name = parse_name_template(values["--name"]);
        if (!name.ok()) return usage_error("bad --name template: " + name.reason());
        // Shared and const: copies of the conversion options point to the one parsed template.
        options.conversion.name_template = std::make_shared<const NameTemplate>(name.take());
    }
    // Tested before the paths, so a command with no arguments is told about --to first.
    if (options.format_name.empty()) return usage_error("missing --to FORMAT");
    const std::optional<FormatType> format = parse_format(options.format_name);
    if (!format)
        return usage_error("unknown format " + options.format_name + " (" + format_names() + ")");
    options.format = *format;
    if (options.paths.empty()) return usage_error("no PATH given");
    return std::nullopt;
}

// The input list, built by the same acceptance rules as the window's; refusals go to stderr.
std::vector<InputFile> collect_inputs(const std::vector<std::string>& paths, bool recursive) {
    // Holds what the expansion itself drops; the candidates it returns are still judged one by one
    // below.
    std::vector<LeftOutPath> left_out;
    ListedPaths list;
    std::vector<ListCandidate> candidates = expand_input_paths(paths, &left_out, recursive);
    std::vector<InputFile> inputs;
    // The list moves into the plan whole: no room beyond it.
    inputs.reserve(candidates.size());
    for (auto& [path, subfolder] : candidates) {
        // Judged against the paths accepted so far. The subfolder is moved away, but the path
        // stays, as a refusal prints it.
        InputVerdict verdict = judge_input_candidate(path, list, std::move(subfolder));
        if (verdict.accepted) {
            // Must come before the next line, which moves the file and its path away, and before
            // the next candidate, or a repeated path would meet a list that lacks it.
            list.insert(verdict.accepted->file.path);
            inputs.push_back(std::move(verdict.accepted->file));
        } else
            std::cerr << "peldora-cli: " << path << ": " << describe_rejection(verdict.rejection)
                      << "\n";
    }
    for (const auto& [path, reason] : left_out)
        std::cerr << "peldora-cli: " << path << ": " << reason << "\n";
    return inputs;
}

// Prints each file's planned output or skip; creates and reserves nothing.
int print_plan(std::vector<InputFile> inputs, const Options& options) {
    // Planned by the same plan_batch and with the same options as in convert, but told that this
    // is a dry run.
    const std::vector<PlannedConversion> plan = plan_batch(
        std::move(inputs), options.format, options.out_dir, options.conversion, Planning::dry_run);
    const int total = static_cast<int>(plan.size());
    for (int i = 0; i < total; ++i)
        std::cout << format_plan_line(i + 1, total, plan[i].result) << "\n";
    // A planned skip is no failure, so the status is 0 whatever the plan says.
    return 0;
}

// Plans, runs and reports the batch, then turns the outcome into the exit status. Log lines are
// printed as each result arrives. The callbacks hold references to progress and failure_lines, so
// both must outlive run_batch.
int convert(std::vector<InputFile> inputs, const Options& options, std::stop_token interrupted) {
    // Planned first: an album image counts as its tracks.
    std::vector<PlannedConversion> plan =
        plan_batch(std::move(inputs), options.format, options.out_dir, options.conversion);
    // Taken now, because the plan is moved into run_batch below.
    const int total = static_cast<int>(plan.size());
    ProgressLine progress(total);
    BatchCallbacks callbacks;
    std::vector<std::string> failure_lines;  // after the summary
    // Results come in list order, one at a time; standard output carries the log alone.
    callbacks.on_result = [&](int index, const PlannedConversion& file) {
        // Both streams may share one terminal, so the progress line is erased before any text is
        // written; file_done draws it again afterwards.
        progress.clear();
        if (const auto line = format_cd_wav_error_line(file.result)) std::cerr << *line << "\n";
        // With --json, failure lines are not gathered and the summary is left out, so standard
        // output holds nothing but JSON objects.
        if (options.json) {
            std::cout << format_json_line(file) << "\n";
        } else {
            // The index counts from 0 and the log from 1: the first of 12 files is given as 1 of
            // 12.
            for (const auto& message : format_conversion_entry(index + 1, total, file.result))
                std::cout << message << "\n";
            if (auto line = format_failure_line(file.result))
                failure_lines.push_back(std::move(*line));
        }
        // Flushed before the redraw, or buffered log text could land on top of the progress line.
        std::cout.flush();
        progress.file_done();
    };
    callbacks.on_progress = [&](double fraction) { progress.show(fraction); };
    const RunCounts counts =
        run_batch(std::move(plan), options.jobs, std::move(interrupted), callbacks);
    // The last file_done drew the line again, so it is erased once more before the summary.
    progress.clear();
    if (!options.json) {
        for (const auto& message : format_run_summary(counts)) std::cout << message << "\n";
        for (const auto& line : failure_lines) std::cout << line << "\n";
        std::cout.flush();
    }
    // Tested before the failure count, so an interrupted run reports its signal even when files
    // failed: SIGINT, 2, gives 130.
    if (const int signal = caught_interrupt_signal()) {
        std::cerr << "peldora-cli: interrupted; files already converted are kept\n";
        return 128 + signal;
    }
    return counts.failed > 0 ? 1 : 0;
}

}  // namespace

// The order matters: arguments are checked before any input is read, and the list of inputs is
// known to hold something before an output folder is created.
int main(int argc, char** argv) {
    // Before any other thread starts, so that every thread leaves the signals to the watcher.
    const std::stop_token interrupted = stop_on_interrupt_signals();
    Options options;
    // Holds a status for --help, --version and usage errors alike; when empty, the program goes
    // on.
    if (const auto early_exit = parse_arguments(argc, argv, options)) return *early_exit;

    // Only a warning: the run goes on without what is missing.
    if (const auto missing = missing_dependencies(); !missing.empty())
        std::cerr << describe_missing_dependencies(missing) << "\n";
    // Also only a warning, as is the next one. A dry run neither measures nor cuts, so it is
    // spared both.
    if (options.conversion.replaygain && !options.dry_run)
        if (const auto limitation = replaygain_limitation())
            std::cerr << "peldora-cli: " << *limitation << "\n";
    if (options.conversion.split_tracks && !options.dry_run)
        if (const auto limitation = split_limitation())
            std::cerr << "peldora-cli: " << *limitation << "\n";

    std::vector<InputFile> inputs = collect_inputs(options.paths, options.recursive);
    // Refused paths alone do not stop the run; a list with nothing left does.
    if (inputs.empty()) {
        std::cerr << "peldora-cli: No files selected\n";
        return 2;
    }
    if (options.out_dir) {
        // A dry run stops where the run would, and creates nothing either.
        const auto problem = options.dry_run ? output_folder_problem(*options.out_dir)
                                             : create_output_folder(*options.out_dir);
        // The optional holds the reason for the failure; empty means the folder can be used.
        if (problem) {
            std::cerr << "peldora-cli: cannot create output folder " << *options.out_dir << ": "
                      << *problem << "\n";
            return 2;
        }
    }
    if (options.dry_run) return print_plan(std::move(inputs), options);
    return convert(std::move(inputs), options, interrupted);
}
