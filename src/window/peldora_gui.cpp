/*
 * Builds the window's widgets and ties them to the state the rest of the class works on. The
 * constructor sets up the inspector, lets setup_ui stack the sections from top to bottom, then
 * adds the timer, settings, shortcuts and dependency check. Control goes one way: a check box,
 * radio button or text field writes its new value into a member such as conversion_options or
 * output_format, and other methods read it from there. Starting states are set before the handlers
 * are connected, so building the window triggers none of them. Layouts and parents own the
 * widgets, and the member pointers only refer to them.
 */
#include "peldora_gui.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "engine/dependencies.h"
#include "window_handover.h"
#include "window_icon.h"

namespace {

// A labelled frame with an inner margin of 5 and no spacing of its own: gaps are explicit.
QGroupBox* make_frame(const QString& title, QBoxLayout* layout) {
    auto* frame = new QGroupBox(title);
    // Callers get the frame first and fill the layout afterwards; since the layout already belongs
    // to the frame, each widget added to it becomes the frame's child.
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(0);
    frame->setLayout(layout);
    return frame;
}

// A check box that sets `flag` as it is ticked.
QCheckBox* make_check(const QString& text, const QString& name, const QString& tooltip,
                      QObject* context, bool& flag) {
    auto* check = new QCheckBox(text);
    check->setObjectName(name);
    check->setToolTip(tooltip);
    // Comes before the connection, so showing the starting value does not count as a tick by the
    // user.
    check->setChecked(flag);
    // The flag is held by reference for as long as the box is connected, so it must live as long
    // as `context`. Callers pass members of the window together with the window itself.
    QObject::connect(check, &QCheckBox::toggled, context, [&flag](bool on) { flag = on; });
    return check;
}

// The action takes no argument: the checked state that clicked() sends along is dropped. The
// connection ends when `context` is destroyed.
template <typename Action>
QPushButton* make_button(const QString& text, const QString& tooltip, QObject* context,
                         Action action) {
    auto* button = new QPushButton(text);
    button->setToolTip(tooltip);
    QObject::connect(button, &QPushButton::clicked, context, action);
    return button;
}

}  // namespace

// The inspector exists before the widgets do. That works because its handlers only post to the
// window, and no paths are submitted until setup_ui has made the list their answers enter.
PeldoraGUI::PeldoraGUI(WindowDialogs dialogs)
    : dialogs_(std::move(dialogs)),
      // The inspector's answers reach the window thread as queued calls, in the order sent.
      inspector_(
          [this](unsigned generation, std::vector<InputInspector::Inspected> batch) {
              // Behind a shared pointer, a copy of the posted call copies one pointer instead of
              // up to 1000 answers. The call moves the answers out, so it has something to deliver
              // only once.
              auto answers =
                  std::make_shared<std::vector<InputInspector::Inspected>>(std::move(batch));
              // The generation travels with the batch so that answers for a list cleared meanwhile
              // are dropped. The done handler below ignores it on purpose: inspect() raised
              // pending_inspections_ for that submission, so it must be lowered even after Clear
              // All, or the count would never return to 0.
              post_to_window(this, [this, generation, answers] {
                  add_inspected_files(generation, std::move(*answers));
              });
          },
          [this](unsigned) { post_to_window(this, [this] { finish_inspection(); }); }) {
    setWindowTitle("Peldora");
    resize(650, 700);
    setMinimumSize(650, 600);
    set_window_icon();
    // Has to precede add_shortcuts, which attaches the Delete key to file_listbox.
    setup_ui();
    progress_timer_ = new QTimer(this);
    // One start gives one call of take_queued_progress, 100 ms later, and then the timer rests
    // until it is started again. Starting it while it waits begins the 100 ms anew.
    progress_timer_->setSingleShot(true);
    progress_timer_->setInterval(100);
    connect(progress_timer_, &QTimer::timeout, this, [this] { take_queued_progress(); });
    restore_settings();
    add_shortcuts();
    check_dependencies();
}

PeldoraGUI::~PeldoraGUI() {
    // Members and child widgets are destroyed only after this body returns, so the run is stopped
    // while they all still exist.
    stop_conversion();
}

void PeldoraGUI::setup_ui() {
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(10, 10, 10, 10);
    main->setSpacing(0);
    // Input and Progress share the extra height; the list takes the larger share.
    main->addWidget(make_input_section(), 3);
    main->addSpacing(10);
    main->addWidget(make_format_section());
    main->addSpacing(10);
    main->addWidget(make_folder_section());
    main->addSpacing(10);
    main->addWidget(make_options_section());
    main->addSpacing(10);
    main->addLayout(make_run_buttons());
    main->addSpacing(10);
    main->addWidget(make_progress_section(), 2);
}

// The run's choices, for either folder mode.
QWidget* PeldoraGUI::make_options_section() {
    auto* layout = new QVBoxLayout;
    auto* frame = make_frame("Options", layout);
    all_tags_check = make_check("Keep all tags", "all_tags_check",
                                "Carry every tag field and every picture, not only the usual "
                                "fields and the cover",
                                this, conversion_options.all_tags);
    replaygain_check = make_check("Write ReplayGain", "replaygain_check",
                                  "Measure each output as it is written and tag its ReplayGain "
                                  "track and album gain and peak",
                                  this, conversion_options.replaygain);
    verify_check = make_check("Verify outputs", "verify_check",
                              "Decode each output again and compare it with its source", this,
                              conversion_options.verify);
    auto* checks = new QHBoxLayout;
    checks->setSpacing(20);
    for (QCheckBox* check : {all_tags_check, replaygain_check, verify_check})
        checks->addWidget(check);
    // The stretch takes the spare width, which keeps the boxes together on the left.
    checks->addStretch();
    layout->addLayout(checks);
    layout->addSpacing(5);
    layout->addWidget(make_existing_choice());
    layout->addSpacing(5);
    layout->addWidget(make_name_choice());
    return frame;
}

// Returns a bare layout, not a frame: the buttons have no parent until setup_ui adds the layout to
// the window's own.
QLayout* PeldoraGUI::make_run_buttons() {
    convert_btn = make_button("Convert", "Convert every file in the list (Ctrl+Return)", this,
                              [this] { start_conversion(); });
    convert_btn->setObjectName("convert_btn");
    cancel_btn = make_button("Cancel", "Stop the run (Escape); files already converted stay", this,
                             [this] { cancel_conversion(); });
    cancel_btn->setObjectName("cancel_btn");
    // Nothing is running yet, so there is nothing to cancel.
    cancel_btn->setEnabled(false);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch();
    row->addWidget(convert_btn);
    row->addWidget(cancel_btn);
    row->addStretch();
    return row;
}

QWidget* PeldoraGUI::make_input_section() {
    auto* layout = new QVBoxLayout;
    auto* frame = make_frame("Input", layout);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(5);
    buttons->addWidget(make_button("Select Files", "Add WAV, FLAC and ALAC files (Ctrl+O)", this,
                                   [this] { select_files(); }));
    buttons->addWidget(make_button("Select Folder", "Add the audio files of a folder", this,
                                   [this] { select_folder(); }));
    buttons->addWidget(make_button("Remove", "Remove the selected files from the list (Delete)",
                                   this, [this] { remove_selected(); }));
    buttons->addWidget(make_button("Clear All", "Empty the list", this, [this] { clear_files(); }));
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addSpacing(5);

    file_listbox = new QListWidget;
    file_listbox->setObjectName("file_listbox");
    file_listbox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    file_listbox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Every row is one line of text, and rows are laid out a batch at a time between events:
    // a list of 100,000 rows is never measured, nor laid out, in one go.
    file_listbox->setUniformItemSizes(true);
    file_listbox->setLayoutMode(QListView::Batched);
    // At this size 100,000 rows take 50 passes, with events handled in between.
    file_listbox->setBatchSize(2000);
    layout->addWidget(file_listbox, 1);

    auto* hint = new QLabel;
    hint->setObjectName("drop_hint");
    hint->setStyleSheet("color: gray;");
    hint->setText(TKDND_AVAILABLE ? "(Drag & Drop supported)"
                                  : "(Install Qt drag and drop support for Drag & Drop)");
#if QT_CONFIG(draganddrop)
    // Drops land on the list's viewport, the part of the list that receives mouse events.
    file_listbox->viewport()->setAcceptDrops(true);
    // The filter sees drag events before the list does. eventFilter() compares the watched object
    // with this same viewport, so both places must name the same widget.
    file_listbox->viewport()->installEventFilter(this);
#endif
    // Beside the hint, so the list and the buttons keep their places.
    auto* hint_row = new QHBoxLayout;
    hint_row->addWidget(hint);
    hint_row->addStretch();
    // Read by folder_listing() when a folder is added, so a later change affects the next folder
    // and leaves the files already listed alone.
    include_subfolders_check = make_check(
        "Include subfolders", "include_subfolders_check",
        "Folders added give the files of all their subfolders too", this, include_subfolders);
    hint_row->addWidget(include_subfolders_check);
    hint_row->addSpacing(10);
    split_tracks_check = make_check(
        "Split album images", "split_tracks_check",
        "Cut each album image with a cue sheet (a .cue beside it, or one in a FLAC) into its "
        "tracks",
        this, conversion_options.split_tracks);
    // Slots run in the order they were connected, and make_check connected first, so split_tracks
    // already has its new value here. Ticking the box with a 12-track image listed adds "(12
    // tracks)" to its row, and the image's format no longer counts towards disabling a button.
    connect(split_tracks_check, &QCheckBox::toggled, this, [this] {
        show_file_rows();
        update_format_buttons();
        update_name_preview();
    });
    hint_row->addWidget(split_tracks_check);
    layout->addLayout(hint_row);

    file_count_label = new QLabel("Selected files: 0");
    file_count_label->setObjectName("file_count_label");
    layout->addWidget(file_count_label);
    return frame;
}

QWidget* PeldoraGUI::make_format_section() {
    auto* layout = new QHBoxLayout;
    auto* frame = make_frame("Output Format", layout);
    auto* group = new QButtonGroup(frame);
    for (const FormatFacts& format : kFormats) {
        auto* radio = new QRadioButton(QString::fromUtf8(format.label));
        radio->setObjectName("format_" + format_name(format.type));
        // Set before connecting, because the handler refreshes the name preview, whose widgets are
        // made later, in make_options_section.
        radio->setChecked(output_format == format.type);
        group->addButton(radio);
        // One change of choice toggles two buttons. Going from FLAC to WAV, FLAC's "off" is
        // ignored and WAV's "on" stores the format, before the preview is planned with it.
        connect(radio, &QRadioButton::toggled, this, [this, type = format.type](bool on) {
            if (!on) return;
            output_format = type;
            update_name_preview();
        });
        layout->addWidget(radio);
        layout->addSpacing(20);
        // update_format_buttons enables and disables the buttons through this list. When
        // select_first_available_format checks one of them, the handler above sets output_format,
        // so the code there need not.
        format_radios.emplace_back(format.type, radio);
    }
    layout->addStretch();
    return frame;
}

QWidget* PeldoraGUI::make_folder_section() {
    auto* layout = new QVBoxLayout;
    auto* frame = make_frame("Output Folder", layout);
    auto* group = new QButtonGroup(frame);
    auto add_mode = [this, group](const QString& text, const std::string& mode) {
        auto* radio = new QRadioButton(text);
        radio->setObjectName(QString::fromStdString("mode_" + mode));
        radio->setChecked(output_mode == mode);
        group->addButton(radio);
        // The mode is captured by copy, since the string passed to add_mode is gone long before
        // the button is first clicked.
        connect(radio, &QRadioButton::toggled, this, [this, mode](bool on) {
            if (on) output_mode = mode;
        });
        return radio;
    };
    layout->addWidget(add_mode("Same as input", "same"), 0, Qt::AlignLeft);
    layout->addSpacing(5);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // Kept in a member because browse_output_folder ticks it once a folder has been chosen.
    specify_radio_ = add_mode("Specify:", "specify");
    row->addWidget(specify_radio_);
    row->addSpacing(5);
    output_path_entry = new QLineEdit;
    output_path_entry->setObjectName("output_path_entry");
    // Room for about 40 characters in the current font: at an average of 7 pixels, 280 pixels.
    output_path_entry->setMinimumWidth(40 * output_path_entry->fontMetrics().averageCharWidth());
    // Typing stores the text as it stands and leaves the mode alone; only Browse also switches to
    // "Specify:".
    connect(output_path_entry, &QLineEdit::textChanged, this,
            [this](const QString& text) { output_path_var = text; });
    row->addWidget(output_path_entry, 1);
    row->addSpacing(5);
    row->addWidget(make_button("Browse", "Choose the folder the outputs are written to", this,
                               [this] { browse_output_folder(); }));
    layout->addLayout(row);
    return frame;
}

// "If the output exists: ( ) New name ( ) Skip". Nothing is overwritten either way.
QWidget* PeldoraGUI::make_existing_choice() {
    auto* choice = new QWidget;
    auto* row = new QHBoxLayout(choice);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new QLabel("If the output exists:"));
    auto* group = new QButtonGroup(choice);
    // Capturing by reference is enough here, as `add` is called only before this function returns.
    // The toggled handler outlives it and therefore takes `existing` by copy.
    const auto add = [&](const QString& text, const QString& name, const QString& tooltip,
                         ExistingOutput existing) {
        auto* radio = new QRadioButton(text);
        radio->setObjectName(name);
        radio->setToolTip(tooltip);
        radio->setChecked(conversion_options.existing == existing);
        group->addButton(radio);
        connect(radio, &QRadioButton::toggled, this, [this, existing](bool on) {
            if (on) conversion_options.existing = existing;
        });
        row->addWidget(radio);
    };
    add("New name", "existing_rename", "Write the output under a free name such as song_2.flac",
        ExistingOutput::rename);
    add("Skip", "existing_skip", "Leave out files whose output is there already",
        ExistingOutput::skip);
    row->addStretch();
    return choice;
}

QWidget* PeldoraGUI::make_progress_section() {
    auto* layout = new QVBoxLayout;
    auto* frame = make_frame("Progress", layout);

    progress_bar = new QProgressBar;
    progress_bar->setObjectName("progress_bar");
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(false);
    layout->addWidget(progress_bar);
    layout->addSpacing(5);

    progress_label = new ElidedLabel("Ready");
    progress_label->setObjectName("progress_label");
    layout->addWidget(progress_label);
    layout->addSpacing(5);

    log_text = new QPlainTextEdit;
    log_text->setObjectName("log_text");
    // Read-only for the user; the program still appends through the document.
    log_text->setReadOnly(true);
    log_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_text->setWordWrapMode(QTextOption::WordWrap);
    // A bar that is always there keeps the text width constant, so the log does not wrap anew when
    // it first overflows.
    log_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(log_text, 1);
    return frame;
}

void PeldoraGUI::check_dependencies() {
    const auto missing = missing_dependencies();
    // With nothing missing no dialog appears. Otherwise the user is told, and the window opens all
    // the same.
    if (missing.empty()) return;
    dialogs_.warn(this, "Dependencies",
                  QString::fromStdString(describe_missing_dependencies(missing)));
}

void PeldoraGUI::set_window_icon() {
    // The first folder that yields an icon wins and later ones are not tried. If none does, the
    // window keeps the default icon.
    for (const QString& folder : resource_folders()) {
        const QIcon icon = load_window_icon(folder);
        if (icon.isNull()) continue;
        setWindowIcon(icon);
        return;
    }
}

void PeldoraGUI::add_shortcuts() {
    // Delete acts on the list only, so that it still deletes characters in the folder entry.
    auto* remove = new QShortcut(QKeySequence::Delete, file_listbox);
    // Active while the list or a child of it has the focus. The shortcuts below keep the default
    // context and work wherever the focus is in the window.
    remove->setContext(Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, [this] { remove_selected(); });
    connect(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, this,
            [this] { select_files(); });
    // Return and the keypad's Enter are different keys to Qt, so each needs its own shortcut. They
    // call start_conversion whether or not the Convert button is enabled.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(Qt::CTRL | key), this), &QShortcut::activated, this,
                [this] { start_conversion(); });
    // Escape likewise bypasses the Cancel button's enabled state, so cancel_conversion is also
    // reached when no run is going on.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            [this] { cancel_conversion(); });
}

void PeldoraGUI::warn(const QString& text) {
    // Goes through dialogs_, so the dialogs given to the constructor decide how the warning is
    // shown.
    dialogs_.warn(this, "Warning", text);
}
