// The conversion run: a worker thread converts a copy of the list with the engine and sends one
// message per file, which reaches the window thread as a queued call; there the messages wait for
// at most a tenth of a second and are taken together, so that a run of 100,000 short files writes
// the log in batches and shows the label at most ten times a second.
#include <iostream>
#include <memory>
#include <utility>

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QTextCursor>
#include <QTimer>

#include "engine/batch.h"
#include "engine/conversion_log.h"
#include "engine/dependencies.h"
#include "path_text.h"
#include "peldora_gui.h"
#include "window_handover.h"

void PeldoraGUI::start_conversion() {
    if (file_list.empty()) {
        warn("No files selected");
        return;
    }
    if (is_converting) return;
    const FormatType format = output_format;
    ConversionOptions options = conversion_options;
    if (auto name = chosen_name_template()) {
        if (!name->ok()) {
            warn(QString::fromStdString("The name template cannot be used: " + name->reason()));
            return;
        }
        options.name_template = std::make_shared<const NameTemplate>(name->take());
    }
    std::optional<std::string> folder;
    if (output_mode == "specify") {
        if (output_path_var.isEmpty()) {
            warn("Please specify an output folder");
            return;
        }
        folder = to_path_text(typed_output_folder(output_path_var));
        if (const auto problem = create_output_folder(*folder)) {
            warn("Cannot create the output folder\n" + from_path_text(*folder) + "\n" +
                 QString::fromStdString(*problem));
            return;
        }
    }

    log_text->clear();
    if (conversion_options.replaygain)
        if (const auto limitation = replaygain_limitation()) log_message(*limitation);
    if (conversion_options.split_tracks)
        if (const auto limitation = split_limitation()) log_message(*limitation);
    set_progress(0);
    progress_label->show_text("Converting...");
    is_converting = true;
    convert_btn->setEnabled(false);
    cancel_btn->setEnabled(true);
    cancel_requested_ = false;
    converting_.clear();
    finished_ = 0;
    run_folder_ = folder;
    failure_lines_.clear();
    // The worker converts the list as it is now; the list stays editable during the run.
    worker_ =
        std::jthread([this, files = std::vector<InputFile>(file_inputs.begin(), file_inputs.end()),
                      format, folder, options = std::move(options)](std::stop_token stop) mutable {
            conversion_worker(std::move(stop), std::move(files), format, folder, options);
        });
}

void PeldoraGUI::conversion_worker(std::stop_token stop, std::vector<InputFile> files,
                                   FormatType format, const std::optional<std::string>& folder,
                                   const ConversionOptions& options) {
    const auto send = [this](ProgressMessage message) {
        post_to_window(this, [this, message = std::move(message)] { queue_progress(message); });
    };
    // Names are planned here too, so that even a large list never holds up the window. An album
    // image counts as its tracks.
    std::vector<PlannedConversion> plan = plan_batch(std::move(files), format, folder, options);
    const int total = static_cast<int>(plan.size());
    BatchCallbacks callbacks;
    int finished = 0;
    callbacks.on_started = [&](int index, const ConversionResult& entry) {
        send({ProgressMessage::Type::started, 0, total, entry, {}, 0, index});
    };
    callbacks.on_finished = [&](int index) {
        send({ProgressMessage::Type::finished, 0, total, {}, {}, 0, index});
    };
    // Called one at a time, in list order.
    callbacks.on_result = [&](int index, const PlannedConversion& file) {
        if (const auto line = format_cd_wav_error_line(file.result))
            std::cout << *line << std::endl;
        send({ProgressMessage::Type::progress, ++finished, total, file.result, {}, 0, index});
    };
    callbacks.on_progress = [&](double fraction) {
        send({ProgressMessage::Type::advance, 0, total, {}, {}, fraction});
    };
    const RunCounts counts = run_batch(std::move(plan), default_jobs(), std::move(stop), callbacks);
    send({ProgressMessage::Type::complete, 0, total, {}, counts, 1});
}

// "2/4 (50%) · big1.wav, big3.wav": the files finished in any order and the bar's percent, then
// the files being converted, shortened in the middle where they do not fit.
void PeldoraGUI::show_progress_label() {
    if (cancel_requested_) return;
    QString head = finished_ == 0 ? QString("Converting...")
                                  : QString::fromStdString(format_progress_label(
                                        finished_, total_files_, progress_bar->value()));
    QStringList names;
    for (const auto& [index, name] : converting_) names << from_path_text(name);
    if (!names.isEmpty()) head += QString::fromUtf8(" \u00b7 ");
    progress_label->show_text(head, names.join(", "));
}

void PeldoraGUI::cancel_conversion() {
    if (!is_converting) return;
    worker_.request_stop();
    cancel_requested_ = true;
    cancel_btn->setEnabled(false);
    progress_label->show_text("Cancelling...");
}

void PeldoraGUI::queue_progress(const ProgressMessage& message) {
    queued_progress_.push_back(message);
    if (message.type == ProgressMessage::Type::complete) {
        progress_timer_->stop();
        take_queued_progress();
    } else if (!progress_timer_->isActive()) {
        progress_timer_->start();
    }
}

void PeldoraGUI::take_queued_progress() {
    const std::vector<ProgressMessage> messages = std::exchange(queued_progress_, {});
    update_progress(messages);
}

void PeldoraGUI::update_progress(const ProgressMessage& message) {
    update_progress(std::span(&message, 1));
}

void PeldoraGUI::update_progress(std::span<const ProgressMessage> messages) {
    QStringList lines;
    bool label_changed = false;
    for (const ProgressMessage& message : messages) {
        switch (message.type) {
            case ProgressMessage::Type::started:
                total_files_ = message.total;
                converting_[message.index] = message.result.input_file;
                label_changed = true;
                break;
            case ProgressMessage::Type::finished:
                converting_.erase(message.index);
                ++finished_;
                total_files_ = message.total;
                label_changed = true;
                break;
            case ProgressMessage::Type::advance:
                // After Cancel the bar stays where the run was stopped.
                if (!cancel_requested_) set_progress(100.0 * message.fraction);
                label_changed = true;
                break;
            case ProgressMessage::Type::progress:
                if (auto line = format_failure_line(message.result))
                    failure_lines_.push_back(std::move(*line));
                for (const auto& line :
                     format_conversion_entry(message.current, message.total, message.result))
                    lines << QString::fromStdString(line);
                break;
            case ProgressMessage::Type::complete:
                append_log(lines);
                lines.clear();
                label_changed = false;
                finish_run(message.counts);
                break;
        }
    }
    append_log(lines);
    if (label_changed) show_progress_label();
}

void PeldoraGUI::finish_run(const RunCounts& counts) {
    if (counts.cancelled == 0) set_progress(100);
    progress_label->show_text(counts.cancelled == 0 ? "Conversion completed!"
                                                    : "Conversion cancelled");
    for (const auto& line : format_run_summary(counts)) log_message(line);
    if (run_folder_) log_message(format_outputs_line(*run_folder_));
    for (const auto& line : failure_lines_) log_message(line);
    failure_lines_.clear();
    is_converting = false;
    convert_btn->setEnabled(true);
    cancel_btn->setEnabled(false);
}

void PeldoraGUI::log_message(const std::string& text) {
    append_log({QString::fromStdString(text)});
}

void PeldoraGUI::append_log(const QStringList& lines) {
    if (lines.isEmpty()) return;
    QTextCursor end(log_text->document());
    end.movePosition(QTextCursor::End);
    end.insertText(lines.join('\n') + '\n');
    log_text->verticalScrollBar()->setValue(log_text->verticalScrollBar()->maximum());
}

void PeldoraGUI::set_progress(double percent) {
    progress_var = percent;
    // The label's percent is the bar's, rounded alike.
    progress_bar->setValue(rounded_percent(percent));
}

void PeldoraGUI::stop_conversion() {
    // The stop request ends the running child process and the engine removes the partial
    // output, so the join is quick; files already converted stay.
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
}

void PeldoraGUI::closeEvent(QCloseEvent* event) {
    stop_conversion();
    save_settings();
    QWidget::closeEvent(event);
}
