// The input list and the output choices: every entry is judged by the engine's acceptance rules
// on the inspector's thread, enters the list when its answer comes back, and the format buttons
// follow the formats in the list.
#include <algorithm>
#include <filesystem>
#include <set>

#include <QDropEvent>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QRadioButton>
#include <QUrl>

#include "engine/input_list_rules.h"
#include "path_text.h"
#include "peldora_gui.h"

namespace {

// A file from a subfolder shows where it lies: the same name may come from several albums. An
// album image to be split shows how many tracks it gives.
QString row_text(const std::string& path, const std::string& subfolder, std::optional<int> tracks) {
    const std::filesystem::path shown =
        std::filesystem::path(subfolder) / std::filesystem::path(path).filename();
    QString text = from_path_text(shown.string());
    if (tracks) text += " (" + QString::number(*tracks) + (*tracks == 1 ? " track)" : " tracks)");
    return text;
}

// Drops the marked entries in one pass, the rest keeping their order.
template <typename Entries>
void erase_marked(Entries& entries, const std::vector<bool>& marked) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (marked[i]) continue;
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
}

std::vector<std::string> to_path_texts(const QStringList& paths) {
    std::vector<std::string> texts;
    for (const QString& path : paths) texts.push_back(to_path_text(path));
    return texts;
}

}  // namespace

void PeldoraGUI::select_files() {
    const QStringList files = dialogs_.open_files(this, files_dialog_folder);
    if (!files.isEmpty()) files_dialog_folder = QFileInfo(files.front()).absolutePath();
    add_files(to_path_texts(files));
}

QString PeldoraGUI::choose_folder() {
    const QString folder = dialogs_.choose_folder(this, folder_dialog_folder);
    if (!folder.isEmpty()) folder_dialog_folder = folder;
    return folder;
}

void PeldoraGUI::select_folder() {
    const QString folder = choose_folder();
    if (folder.isEmpty()) return;
    inspect({to_path_text(folder)}, folder_listing());
}

void PeldoraGUI::on_drop(const std::vector<std::string>& paths) {
    inspect(paths, folder_listing());
}

void PeldoraGUI::add_files(const std::vector<std::string>& paths) {
    inspect(paths, InputInspector::Listing::files);
}

InputInspector::Listing PeldoraGUI::folder_listing() const {
    return include_subfolders ? InputInspector::Listing::subfolders
                              : InputInspector::Listing::folders;
}

void PeldoraGUI::inspect(std::vector<std::string> paths, InputInspector::Listing listing) {
    if (paths.empty()) return;
    ++pending_inspections_;
    inspector_.submit(list_generation_, std::move(paths), listing);
}

void PeldoraGUI::add_inspected_files(unsigned generation,
                                     std::vector<InputInspector::Inspected> batch) {
    if (generation != list_generation_) return;
    QStringList rows;
    for (InputInspector::Inspected& answer : batch) {
        // Judged against the list as it is now: a file added twice before its first answer
        // came enters once.
        if (!answer.verdict.accepted) continue;
        AcceptedInput& input = *answer.verdict.accepted;
        // The path is stored normalised already.
        if (!listed_paths_.insert(input.file.path).second) continue;
        rows << row_text(input.file.path, input.file.subfolder,
                         conversion_options.split_tracks ? answer.tracks : std::nullopt);
        file_tracks.push_back(answer.tracks);
        file_list.push_back(input.file.path);
        file_inputs.push_back(std::move(input.file));
        file_formats.push_back(input.format);
    }
    if (rows.isEmpty()) return;
    file_listbox->addItems(rows);
    update_file_count();
}

void PeldoraGUI::finish_inspection() {
    // The buttons follow once per addition, as they would if it had been judged at once: a
    // WAV answered before the FLAC beside it must not move the choice away from WAV.
    update_format_buttons();
    if (--pending_inspections_ == 0) emit inspection_finished();
}

void PeldoraGUI::clear_files() {
    ++list_generation_;
    listed_paths_.clear();
    file_list.clear();
    file_formats.clear();
    file_inputs.clear();
    file_tracks.clear();
    file_listbox->clear();
    update_file_count();
    update_format_buttons();
}

void PeldoraGUI::remove_selected() {
    std::vector<int> rows;
    for (const QModelIndex& index : file_listbox->selectionModel()->selectedRows())
        rows.push_back(index.row());
    if (rows.empty()) return;
    std::sort(rows.begin(), rows.end());
    std::vector<bool> removed(file_list.size());
    for (const int row : rows) {
        removed[static_cast<std::size_t>(row)] = true;
        listed_paths_.erase(file_list[static_cast<std::size_t>(row)]);
    }
    erase_marked(file_list, removed);
    erase_marked(file_formats, removed);
    erase_marked(file_inputs, removed);
    erase_marked(file_tracks, removed);
    remove_rows(rows);
    update_file_count();
    update_format_buttons();
}

// Row by row, every removal would move the rows after it and the selection's ranges: a list of
// 100,000 emptied that way takes minutes. So each run of neighbouring rows goes at once, the last
// first, and a selection of many runs has the list's rows made again from what stays.
void PeldoraGUI::remove_rows(const std::vector<int>& sorted_rows) {
    constexpr std::size_t kMostRuns = 64;
    std::vector<std::pair<int, int>> runs;  // first row, count
    for (const int row : sorted_rows) {
        if (!runs.empty() && runs.back().first + runs.back().second == row)
            ++runs.back().second;
        else
            runs.emplace_back(row, 1);
    }
    file_listbox->clearSelection();
    if (runs.size() > kMostRuns) {
        file_listbox->clear();
        file_listbox->addItems(list_rows());
        return;
    }
    for (std::size_t run = runs.size(); run-- > 0;)
        file_listbox->model()->removeRows(runs[run].first, runs[run].second);
}

QStringList PeldoraGUI::list_rows() const {
    QStringList rows;
    for (std::size_t i = 0; i < file_list.size(); ++i)
        rows << row_text(file_list[i], file_inputs[i].subfolder,
                         conversion_options.split_tracks ? file_tracks[i] : std::nullopt);
    return rows;
}

void PeldoraGUI::show_file_rows() {
    const QStringList rows = list_rows();
    for (int i = 0; i < rows.size(); ++i) file_listbox->item(i)->setText(rows[i]);
}

void PeldoraGUI::update_file_count() {
    file_count_label->setText("Selected files: " + QString::number(file_list.size()));
    update_name_preview();
}

void PeldoraGUI::browse_output_folder() {
    const QString folder = choose_folder();
    if (folder.isEmpty()) return;
    output_path_entry->setText(folder);
    specify_radio_->setChecked(true);
}

void PeldoraGUI::update_format_buttons() {
    // An album image to be split counts as its tracks, which no format skips: a FLAC image
    // gives FLAC tracks.
    std::vector<FormatType> kinds;
    for (std::size_t i = 0; i < file_formats.size(); ++i)
        if (!conversion_options.split_tracks || !file_tracks[i]) kinds.push_back(file_formats[i]);
    const std::set<FormatType> skipping = formats_skipping_every_file(kinds);
    for (const auto& [format, radio] : format_radios) {
        const bool skips_all = skipping.contains(format);
        radio->setEnabled(!skips_all);
        // Right away, while the buttons not yet visited keep their earlier state.
        if (skips_all && format == output_format) select_first_available_format();
    }
}

void PeldoraGUI::select_first_available_format() {
    for (const FormatType format :
         {FormatType::flac, FormatType::wav, FormatType::alac, FormatType::cd_wav}) {
        const auto entry = std::find_if(format_radios.begin(), format_radios.end(),
                                        [&](const auto& radio) { return radio.first == format; });
        if (entry != format_radios.end() && entry->second->isEnabled()) {
            entry->second->setChecked(true);
            return;
        }
    }
}

bool PeldoraGUI::eventFilter(QObject* watched, QEvent* event) {
#if QT_CONFIG(draganddrop)
    if (watched == file_listbox->viewport()) {
        const QEvent::Type type = event->type();
        if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!drop->mimeData()->hasUrls()) return false;
            drop->acceptProposedAction();
            if (type == QEvent::Drop) {
                std::vector<std::string> paths;
                for (const QUrl& url : drop->mimeData()->urls())
                    if (url.isLocalFile()) paths.push_back(to_path_text(url.toLocalFile()));
                on_drop(paths);
            }
            return true;
        }
    }
#endif
    return QWidget::eventFilter(watched, event);
}
