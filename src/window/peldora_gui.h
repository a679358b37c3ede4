#pragma once

#include <deque>
#include <map>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "elided_label.h"
#include "engine/conversion.h"
#include "engine/conversion_log.h"
#include "engine/input_list_rules.h"
#include "engine/name_template.h"
#include "input_inspector.h"
#include "window_dialogs.h"

class QCheckBox;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

// What the conversion worker tells the window: a file's conversion began, a file is done (in
// any order), each file's result (in list order), how far the whole run is, and one message at
// the end.
struct ProgressMessage {
    enum class Type { started, finished, progress, advance, complete };
    Type type = Type::progress;
    int current = 0;          // "progress": the file's 1-based place in the log
    int total = 0;            // number of files in the run
    ConversionResult result;  // "progress"; "started": its names
    RunCounts counts;         // "complete"
    double fraction = 0;      // "advance": the share of the run done, weighted by length
    int index = 0;            // "started", "finished", "progress": the file's place in the run
};

// "cd_wav": the format's word, as the settings and the widget names use it.
inline QString format_name(FormatType format) {
    return QString::fromUtf8(format_facts(format).name);
}

// Drops of files and folders come from Qt itself where it was built with drag and drop.
inline constexpr bool TKDND_AVAILABLE = QT_CONFIG(draganddrop);

// The one window: the input list, the format and folder choice, and the conversion run with its
// progress and log. It holds no conversion logic; the engine converts and writes the log text.
// The state and widgets are public so that tests can look at them as a person would.
class PeldoraGUI : public QWidget {
    Q_OBJECT

  public:
    explicit PeldoraGUI(WindowDialogs dialogs = native_dialogs());
    ~PeldoraGUI() override;

    // Start-up.
    void setup_ui();
    void check_dependencies();
    void set_window_icon();
    // The window's size and position and the folders its dialogs showed last (QSettings), the
    // only things it keeps between sessions, and saving them when the window closes.
    void restore_settings();
    void save_settings() const;
    void add_shortcuts();

    // The input list and the output choices.
    void select_files();
    void select_folder();
    void on_drop(const std::vector<std::string>& paths);
    // Files go to the inspector; the accepted ones appear in the list as their answers come, a
    // batch at a time.
    void add_files(const std::vector<std::string>& paths);
    void add_inspected_files(unsigned generation, std::vector<InputInspector::Inspected> batch);
    void finish_inspection();
    bool is_inspecting() const { return pending_inspections_ > 0; }
    void clear_files();
    void remove_selected();
    // Takes the rows out of the list widget, whose entries' records are gone already.
    void remove_rows(const std::vector<int>& sorted_rows);
    // The list's rows for its entries as they are now.
    QStringList list_rows() const;
    void update_file_count();
    // The list's rows: each file's name, an album image's "(12 tracks)" where it is split.
    void show_file_rows();
    void browse_output_folder();
    void update_format_buttons();
    void select_first_available_format();
    // "Name from tags": the template while it is ticked (or why it cannot be used), and the
    // first listed file's name by it.
    std::optional<Result<NameTemplate>> chosen_name_template() const;
    void update_name_preview();

    // The conversion run and its log.
    void start_conversion();
    void cancel_conversion();
    // One message, or several taken together: the log written once, the label shown once.
    void update_progress(const ProgressMessage& message);
    void update_progress(std::span<const ProgressMessage> messages);
    void log_message(const std::string& text);

    // The entries, one per row, in deques: a vector of 65,536 entries that grows moves all of
    // them on the window thread at once (44 ms), one of 131,072 twice as long.
    std::deque<std::string> file_list;  // paths as the list compares them
    std::deque<FormatType> file_formats;
    // What inspection read of each, where it lies below a folder added, and an image's cue
    // sheet: handed to the run as they are.
    std::deque<InputFile> file_inputs;
    // How many tracks each file's cue sheet cuts it into; none for a file without a sheet.
    std::deque<std::optional<int>> file_tracks;
    bool is_converting = false;
    std::vector<std::pair<FormatType, QRadioButton*>> format_radios;  // in the order shown
    FormatType output_format = FormatType::wav;
    std::string output_mode = "same";  // "same" or "specify"
    QString output_path_var;
    bool include_subfolders = false;       // folders added give the files of their subfolders too
    ConversionOptions conversion_options;  // if the output exists, all tags, verification
    double progress_var = 0;
    // Where the file and folder dialogs open: the folder of their last answer.
    QString files_dialog_folder;
    QString folder_dialog_folder;

    QListWidget* file_listbox = nullptr;
    QLabel* file_count_label = nullptr;
    QCheckBox* include_subfolders_check = nullptr;
    QCheckBox* split_tracks_check = nullptr;
    QCheckBox* all_tags_check = nullptr;
    QCheckBox* verify_check = nullptr;
    QCheckBox* replaygain_check = nullptr;
    QCheckBox* name_from_tags_check = nullptr;
    QLineEdit* name_template_entry = nullptr;
    ElidedLabel* name_preview_label = nullptr;
    QLineEdit* output_path_entry = nullptr;
    QPushButton* convert_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QProgressBar* progress_bar = nullptr;
    ElidedLabel* progress_label = nullptr;
    QPlainTextEdit* log_text = nullptr;

  signals:
    // Every file added so far has been inspected and is in the list, or was refused.
    void inspection_finished();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* make_input_section();
    QWidget* make_format_section();
    QWidget* make_folder_section();
    QWidget* make_options_section();
    QLayout* make_run_buttons();
    QWidget* make_progress_section();
    QString choose_folder();
    void set_progress(double percent);
    // A run's messages wait here until the progress timer takes them ("complete" at once).
    void queue_progress(const ProgressMessage& message);
    void take_queued_progress();
    void finish_run(const RunCounts& counts);
    void append_log(const QStringList& lines);
    void show_progress_label();
    void warn(const QString& text);
    // Lists and inspects files and folders off the window thread: files from the file dialog
    // each as it is, dropped or chosen folders as folder_listing() says.
    void inspect(std::vector<std::string> paths, InputInspector::Listing listing);
    // A folder's files with or without its subfolders', as "Include subfolders" says.
    InputInspector::Listing folder_listing() const;
    QWidget* make_existing_choice();
    QWidget* make_name_choice();
    void conversion_worker(std::stop_token stop, std::vector<InputFile> files, FormatType format,
                           const std::optional<std::string>& folder,
                           const ConversionOptions& options);
    void stop_conversion();

    WindowDialogs dialogs_;
    QRadioButton* specify_radio_ = nullptr;
    // Answers of files added before the last "Clear All" are dropped by their generation.
    unsigned list_generation_ = 0;
    ListedPaths listed_paths_;  // file_list's paths, for a quick look-up
    int pending_inspections_ = 0;
    bool cancel_requested_ = false;
    // The files being converted, by their place in the run, and how many are finished in any
    // order: the log waits for every file before a finished one, the label does not.
    std::map<int, std::string> converting_;
    int finished_ = 0;
    int total_files_ = 0;
    // Where this run's outputs go when a folder was given, and the lines of its failed files:
    // both follow the summary.
    std::optional<std::string> run_folder_;
    std::vector<std::string> failure_lines_;
    std::vector<ProgressMessage> queued_progress_;
    QTimer* progress_timer_ = nullptr;
    // Last, so that both threads are stopped and joined before the window's state goes away.
    InputInspector inspector_;
    std::jthread worker_;
};
