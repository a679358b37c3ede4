#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

#include "engine/conversion.h"
#include "engine/format_type.h"
#include "conversion_queue.h"
#include "window_dialogs.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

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

    // The input list and the output choices.
    void select_files();
    void select_folder();
    void on_drop(const std::vector<std::string>& paths);
    void add_files(const std::vector<std::string>& paths);
    void clear_files();
    void remove_selected();
    void update_file_count();
    void browse_output_folder();
    void update_format_buttons();
    void select_first_available_format();

    // The conversion run and its log.
    void start_conversion();
    void update_progress();
    void log_message(const std::string& text);
    void log_conversion_result(int current, int total, const ConversionResult& result);

    std::vector<std::string> file_list;  // paths as the list compares them
    std::vector<FormatType> file_formats;
    ConversionQueue conversion_queue;
    bool is_converting = false;
    std::vector<std::pair<FormatType, QRadioButton*>> format_radios;  // in the order shown
    FormatType output_format = "wav";
    std::string output_mode = "same";  // "same" or "specify"
    QString output_path_var;
    double progress_var = 0;

    QListWidget* file_listbox = nullptr;
    QLabel* file_count_label = nullptr;
    QLineEdit* output_path_entry = nullptr;
    QPushButton* convert_btn = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* progress_label = nullptr;
    QPlainTextEdit* log_text = nullptr;
    QTimer* progress_timer = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* make_input_section();
    QWidget* make_format_section();
    QWidget* make_folder_section();
    QWidget* make_progress_section();
    void set_progress(double percent);
    void warn(const QString& text);
    void conversion_worker(std::stop_token stop, const std::vector<std::string>& files,
                           const FormatType& format, const std::optional<std::string>& folder);
    void stop_conversion();

    WindowDialogs dialogs_;
    QRadioButton* specify_radio_ = nullptr;
    // Last, so that it is stopped and joined before the queue it writes to goes away.
    std::jthread worker_;
};
