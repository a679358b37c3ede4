// The main window at start: its size, every control with its text, the icon and the warning
// about missing components.
#include <map>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "availability.h"
#include "gui_harness.h"
#include "path_text.h"
#include "window_icon.h"

// The tests treat the window as a user meets it: controls are looked up by their visible text, so
// changing a label means changing the tables here. Each test starts a window of its own through
// Harness, which also records the warnings and the start folders of dialogs and supplies the
// dialogs' answers. Starting conditions, keyboard use, command-line paths and layout are checked
// on the real widgets, often next to the fields behind them, since the two must agree.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void opens_at_its_size_and_cannot_shrink_below_the_minimum() {
        Harness h;
        h.gui.show();
        QCOMPARE(h.gui.windowTitle(), QString("Peldora"));
        QCOMPARE(h.gui.size(), QSize(650, 700));
        QCOMPARE(h.gui.minimumSize(), QSize(650, 600));
        // Qt limits a resize to the minimum size, so 300 x 200 becomes 650 x 600. The first width
        // equals the minimum width, so from its first size the window can shrink in height alone.
        h.gui.resize(300, 200);
        QCOMPARE(h.gui.size(), QSize(650, 600));
    }

    void shows_every_control_with_its_text_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        // The text is also the name of the table row, so a failure names the control. The kind
        // decides how the test looks it up: frames by title, labels by text, and the others as
        // buttons.
        for (const char* frame : {"Input", "Output Format", "Output Folder", "Options", "Progress"})
            QTest::newRow(frame) << "frame" << frame;
        for (const char* button :
             {"Select Files", "Select Folder", "Remove", "Clear All", "Browse", "Convert"})
            QTest::newRow(button) << "button" << button;
        for (const char* radio :
             {"WAV", "FLAC", "ALAC", "CD WAV (44.1kHz/16bit)", "Same as input", "Specify:"})
            QTest::newRow(radio) << "radio" << radio;
        for (const char* radio : {"New name", "Skip"}) QTest::newRow(radio) << "radio" << radio;
        for (const char* check : {"Include subfolders", "Split album images", "Keep all tags",
                                  "Write ReplayGain", "Verify outputs", "Name from tags"})
            QTest::newRow(check) << "check" << check;
        for (const char* label :
             {"(Drag & Drop supported)", "Selected files: 0", "Ready", "If the output exists:"})
            QTest::newRow(label) << "label" << label;
    }
    void shows_every_control_with_its_text() {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        Harness h;
        h.gui.show();
        // This stays null when no control matches, and the first check below then ends the test
        // before the pointer is used.
        QWidget* found = nullptr;
        if (kind == "frame") {
            for (auto* frame : h.gui.findChildren<QGroupBox*>())
                if (frame->title() == text) found = frame;
        } else if (kind == "label") {
            for (auto* label : h.gui.findChildren<QLabel*>())
                if (label->text() == text) found = label;
        } else {
            QAbstractButton* button = h.button(text);
            // Finding the text is not enough. A "radio" must really be a QRadioButton and the
            // other kinds must not be one, so "Skip" as a check box would fail.
            if (button && (kind == "radio") == bool(qobject_cast<QRadioButton*>(button)))
                found = button;
        }
        QVERIFY(found);
        QVERIFY(found->isVisible());
        QVERIFY(found->isEnabled());
        // A widget's position is relative to its parent, so its corner is mapped to the window
        // first. The whole rectangle must then fit the window at its first size.
        QVERIFY(h.gui.rect().contains(QRect(found->mapTo(&h.gui, QPoint(0, 0)), found->size())));
    }

    // What a person sees at start: every format open, WAV and "Same as input" chosen, the list
    // taking several rows at once, the log read-only.
    void starts_with_wav_chosen_and_every_format_open() {
        Harness h;
        QCOMPARE(h.enabled_formats(), QStringList({"wav", "flac", "alac", "cd_wav"}));
        QVERIFY(h.format_radio("wav")->isChecked());
        QVERIFY(h.button("Same as input")->isChecked());
        QVERIFY(h.button("New name")->isChecked());
        for (const char* off : {"Include subfolders", "Keep all tags", "Write ReplayGain",
                                "Verify outputs", "Name from tags"})
            QVERIFY2(!h.button(off)->isChecked(), off);
        QCOMPARE(h.gui.file_listbox->selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(h.gui.log_text->isReadOnly());
        QCOMPARE(h.gui.log_text->wordWrapMode(), QTextOption::WordWrap);
        QCOMPARE(h.gui.file_count_label->text(), QString("Selected files: 0"));
    }

    void warns_of_missing_components_data() {
        QTest::addColumn<bool>("without_ffmpeg");
        QTest::newRow("as installed") << false;
        QTest::newRow("without FFmpeg on the search path") << true;
    }
    void warns_of_missing_components() {
        QFETCH(bool, without_ffmpeg);
        // With PATH pointing to an empty folder no ffmpeg program can be found. The change affects
        // the whole process, so the old value is put back directly after the window is built and
        // before any check that could leave the test early. The window must therefore look for its
        // components while it is being constructed.
        const QByteArray path = qgetenv("PATH");
        fixtures::TempDir empty;
        if (without_ffmpeg) qputenv("PATH", QByteArray::fromStdString(empty.path().string()));
        Harness h;
        qputenv("PATH", path);

        QStringList entries;
        // The entries are collected in the order in which the message must list them. FFmpeg is
        // expected to be missing only when the test hides it, so the "as installed" row needs it
        // on the search path.
        if (without_ffmpeg) entries << "FFmpeg (required for ALAC conversion)";
        if (!SNDFILE_AVAILABLE) entries << "libsndfile library";
        if (!TAGGER_AVAILABLE) entries << "TagLib library (for metadata)";
        if (!SOXR_AVAILABLE) entries << "soxr library (for CD WAV resampling)";
        if (entries.isEmpty()) {
            QVERIFY(h.answers->warnings.isEmpty());
            return;
        }
        // Everything missing is reported in one dialog, not one for each component.
        QCOMPARE(h.answers->warnings.size(), 1);
        QCOMPARE(h.answers->warnings[0].first, QString("Dependencies"));
        // join puts the separator between entries only, so the first dash is written out. With
        // FFmpeg alone missing, the text is "Missing dependencies:", a line break and "- FFmpeg
        // (required for ALAC conversion)".
        QCOMPARE(h.answers->warnings[0].second, "Missing dependencies:\n- " + entries.join("\n- "));
    }

    // Only where the dialogs last were and the window's size come back at the next start: it
    // starts with WAV, outputs next to their inputs and every check box off, whatever the last
    // session chose.
    void remembers_only_its_size_and_its_dialogs_folders() {
        fixtures::TempDir dir;
        const fs::path song = make_input(dir.path(), "flac", "song.flac");
        const fs::path out = dir / "out";
        {
            // The inner block ends the first session: its window is closed and destroyed before
            // the second one is built, as between two starts of the program.
            Harness h;
            h.choose_format("alac");
            h.answers->folder = QString::fromStdString(out.string());
            // Browse sets the folder mode as well as the path, so finding "same" and no path in
            // the next session shows that neither was carried over.
            h.click("Browse");
            h.select_files({song});
            // The size differs from the first size in both directions and lies above the minimum,
            // so it can be neither the default nor the result of a limit.
            h.gui.resize(800, 650);
            h.click("Skip");
            h.click("Keep all tags");
            h.click("Verify outputs");
            h.click("Write ReplayGain");
            h.click("Include subfolders");
            h.click("Split album images");
            QVERIFY(h.gui.close());
        }
        // This window has to see what the last one stored, so it is built with the argument.
        // Windows built without it open at the default size in the tests above.
        Harness h(true);
        QVERIFY(h.format_radio("wav")->isChecked());
        QCOMPARE(h.gui.output_format, FormatType::wav);
        QVERIFY(h.button("Same as input")->isChecked());
        QCOMPARE(h.gui.output_mode, std::string("same"));
        QVERIFY(h.gui.output_path_var.isEmpty());
        QCOMPARE(h.gui.size(), QSize(800, 650));
        QVERIFY(h.button("New name")->isChecked());
        QCOMPARE(h.gui.conversion_options.existing, ExistingOutput::rename);
        for (const QCheckBox* box :
             {h.gui.all_tags_check, h.gui.verify_check, h.gui.replaygain_check,
              h.gui.include_subfolders_check, h.gui.split_tracks_check})
            QVERIFY(!box->isChecked());
        QVERIFY(!h.gui.conversion_options.split_tracks);
        QVERIFY(!h.gui.conversion_options.all_tags);
        QVERIFY(!h.gui.conversion_options.verify);
        QVERIFY(!h.gui.conversion_options.replaygain);
        // With the answers cleared the two dialogs add nothing to the list, but the folders they
        // were started in are still recorded.
        h.answers->files.clear();
        h.answers->folder.clear();
        h.click("Select Files");
        h.click("Select Folder");
        // The last two records belong to these two clicks. The file dialog starts where song.flac
        // was picked, and the folder dialog starts in "out", which was chosen with Browse; the two
        // kinds of dialog keep separate folders.
        QCOMPARE(h.answers->start_folders.mid(h.answers->start_folders.size() - 2),
                 QStringList({QString::fromStdString(dir.path().string()),
                              QString::fromStdString(out.string())}));
        QVERIFY(h.gui.file_list.empty());  // the list itself starts empty
    }

    void keys_and_tooltips() {
        fixtures::TempDir dir;
        Harness h;
        // Shortcuts of the window work while it is the active window.
        h.gui.activateWindow();
        // Without waiting for the window to become active, the shortcut below could be sent too
        // early and have no effect.
        QVERIFY(QTest::qWaitForWindowActive(&h.gui));
        for (auto* button : h.gui.findChildren<QPushButton*>())
            QVERIFY2(!button->toolTip().isEmpty(), qPrintable(button->text()));

        h.answers->files = {QString::fromStdString(make_input(dir.path(), "cd", "a.wav").string()),
                            QString::fromStdString(make_input(dir.path(), "cd", "b.wav").string())};
        QTest::keyClick(&h.gui, Qt::Key_O, Qt::ControlModifier);
        h.settle();
        QCOMPARE(h.rows(), QStringList({"a.wav", "b.wav"}));

        // Delete in the folder entry edits the text; in the list it removes the selected rows.
        h.gui.output_path_entry->setFocus();
        h.gui.output_path_entry->setText("xy");
        // With the cursor before "xy", Delete takes the x and leaves "y". The unchanged row count
        // afterwards shows that the key did not reach the list as well.
        h.gui.output_path_entry->setCursorPosition(0);
        QTest::keyClick(h.gui.output_path_entry, Qt::Key_Delete);
        QCOMPARE(h.gui.output_path_var, QString("y"));
        QCOMPARE(h.rows().size(), 2);
        h.gui.file_listbox->setFocus();
        h.gui.file_listbox->item(0)->setSelected(true);
        QTest::keyClick(h.gui.file_listbox, Qt::Key_Delete);
        QCOMPARE(h.rows(), QStringList({"b.wav"}));

        // "Same as input" would skip the CD-format WAV: the run starts and logs it.
        QTest::keyClick(&h.gui, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 60000);
        // The counter shows position and total. One of the two files was removed with Delete, so
        // the run has just b.wav and the total is 1.
        QVERIFY(h.gui.log_text->toPlainText().contains("[1/1] b.wav"));
    }

    // "peldora FILE..." from a shell in another folder: relative names are taken from there.
    void files_named_on_the_command_line_enter_the_list() {
        fixtures::TempDir dir;
        make_input(dir.path(), "flac", "a.flac");
        fs::create_directory(dir / "album");
        make_input(dir / "album", "cd", "b.wav");
        const fs::path before = fs::current_path();
        // The current folder belongs to the whole process. It is changed only around the call and
        // restored before the window exists, so the names must already be absolute when
        // paths_from_arguments returns.
        fs::current_path(dir.path());
        // The first argument is the program's own name and gives no path, so paths.front() is
        // a.flac.
        const std::vector<std::string> paths =
            paths_from_arguments({"peldora", "a.flac", "album", "missing.wav"});
        fs::current_path(before);
        QCOMPARE(paths.front(), (dir / "a.flac").string());
        Harness h;
        // The paths enter the way a drop does, so "album" is replaced by the b.wav in it, and
        // missing.wav leaves no row.
        h.gui.on_drop(paths);
        h.settle();
        QCOMPARE(h.rows(), QStringList({"a.flac", "b.wav"}));
    }

    // "peldora /x/link/../b.wav" opens what the system finds there, after the link: the b.wav
    // beside the link's target, not the b.wav beside the link.
    void a_path_through_a_link_is_opened_as_given() {
        fixtures::TempDir dir;
        fs::create_directories(dir / "x");
        fs::create_directories(dir / "elsewhere" / "inner");
        // The link leads to elsewhere/inner, so x/link/../b.wav is elsewhere/b.wav to the system.
        // Cancelling "link/.." as text would give x/b.wav instead, and that file exists too, so
        // the mistake would go unnoticed without the sample rates.
        fs::create_directory_symlink(dir / "elsewhere" / "inner", dir / "x" / "link");
        make_input(dir / "x", "cd", "b.wav");             // 44.1 kHz: the wrong file
        make_input(dir / "elsewhere", "wav24", "b.wav");  // 48 kHz: the one meant
        const fs::path before = fs::current_path();
        fs::current_path(dir / "x");
        const std::vector<std::string> paths = paths_from_arguments(
            {"peldora", QString::fromStdString((dir / "x" / "link" / ".." / "b.wav").string()),
             "link/../b.wav"});
        fs::current_path(before);
        const std::string given = (dir / "x" / "link" / ".." / "b.wav").string();
        // Both arguments, the absolute and the relative one, give the same text with ".." still in
        // it. That keeps the meaning of the path and lets the list see a duplicate.
        QCOMPARE(paths, std::vector<std::string>({given, given}));
        Harness h;
        h.gui.on_drop(paths);
        h.settle();
        QCOMPARE(h.rows(), QStringList({"b.wav"}));  // one file by two spellings
        QCOMPARE(h.gui.file_list.front(), given);
        QVERIFY(h.gui.file_inputs.front().stream.ok());
        // 48000 can only come from elsewhere/b.wav; the file beside the link would give 44100.
        QCOMPARE(h.gui.file_inputs.front().stream->sample_rate, 48000);
    }

    // The run's choices are together in "Options", between "Output Folder" and "Convert", each
    // whole and inside the window, at the window's first size and when it is wide; the list
    // still shows at least eight rows at the first size.
    void the_options_are_in_one_frame_between_the_folder_and_convert_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("650 x 700") << 650;
        QTest::newRow("1280 x 700") << 1280;
    }
    void the_options_are_in_one_frame_between_the_folder_and_convert() {
        QFETCH(int, width);
        Harness h;
        // The rows are put straight into the widget, without files or inspection. They serve the
        // measurement at the end, since sizeHintForRow(0) needs an existing row.
        for (int row = 0; row < 20; ++row) h.gui.file_listbox->addItem("row.wav");
        h.gui.resize(width, 700);
        // A window system may apply a resize late, so the size is waited for. The pending events
        // are then processed to let the layout place the controls before anything is measured.
        QTRY_COMPARE(h.gui.size(), QSize(width, 700));
        QCoreApplication::processEvents();
        // All rectangles are in the window's coordinates, so controls with different parents can
        // be compared.
        const auto rect_of = [&](const QWidget* widget) {
            return QRect(widget->mapTo(&h.gui, QPoint(0, 0)), widget->size());
        };
        std::map<int, QString> frames;  // by their top edge
        QGroupBox* options = nullptr;
        for (auto* frame : h.gui.findChildren<QGroupBox*>()) {
            // The map sorts by key, so reading it gives the titles from top to bottom. Two frames
            // starting at the same height would share a key, and the order compared below would
            // then be one title short.
            frames[rect_of(frame).top()] = frame->title();
            if (frame->title() == "Options") options = frame;
        }
        QStringList order;
        for (const auto& [top, title] : frames) order << title;
        QCOMPARE(order,
                 QStringList({"Input", "Output Format", "Output Folder", "Options", "Progress"}));
        QVERIFY(options);
        // QRect::bottom() is the last pixel row inside the rectangle, so being less than the
        // button's top means that the two share none.
        QVERIFY(rect_of(options).bottom() < rect_of(h.gui.convert_btn).top());
        QWidget* existing_label = nullptr;
        for (auto* label : h.gui.findChildren<QLabel*>())
            if (label->text() == "If the output exists:") existing_label = label;
        QVERIFY(existing_label);
        for (QWidget* control :
             QList<QWidget*>{h.button("Keep all tags"), h.button("Write ReplayGain"),
                             h.button("Verify outputs"), existing_label, h.button("New name"),
                             h.button("Skip")}) {
            QVERIFY(options->isAncestorOf(control));
            QVERIFY(rect_of(options).contains(rect_of(control)));
            // A control narrower than its size hint would have its text cut off, even while it
            // lies fully inside the frame.
            QVERIFY2(control->width() >= control->sizeHint().width(),
                     qPrintable(control->objectName()));
        }
        // Nothing overlaps: each section ends before the next begins.
        QList<QRect> sections;
        for (auto* frame : h.gui.findChildren<QGroupBox*>()) sections << rect_of(frame);
        sections << rect_of(h.gui.convert_btn);
        // Each section is compared with those after it, so every pair is checked once, the Convert
        // button included.
        for (int i = 0; i < sections.size(); ++i) {
            QVERIFY(h.gui.rect().contains(sections[i]));
            for (int j = i + 1; j < sections.size(); ++j)
                QVERIFY(!sections[i].intersects(sections[j]));
        }
        if (width == 650) {
            // Whole-number division leaves out a row that is partly visible: a viewport of 150
            // pixels with rows of 18 counts as 8.
            const int rows =
                h.gui.file_listbox->viewport()->height() / h.gui.file_listbox->sizeHintForRow(0);
            QVERIFY2(rows >= 8, qPrintable(QString::number(rows)));
        }
    }

    void takes_its_icon_from_the_program_folder() {
        Harness h;
        const QList<QSize> sizes = h.gui.windowIcon().availableSizes();
        // The icon must hold each of these sizes itself; other sizes may be present as well.
        for (const int side : {16, 32, 48}) QVERIFY(sizes.contains(QSize(side, side)));
    }

    void leaves_the_default_icon_without_a_readable_icon_file() {
        fixtures::TempDir folder;
        QVERIFY(load_window_icon(QString::fromStdString(folder.path().string())).isNull());
        // A file of the right name whose content is no image must give the same null icon as no
        // file at all.
        fixtures::write_bytes(folder / "peldora.ico", "not an icon");
        QVERIFY(load_window_icon(QString::fromStdString(folder.path().string())).isNull());
        // The unreadable file is still in place, and copy_file would throw without
        // overwrite_existing. Loading the real icon from the same path also proves that the two
        // null results did not come from looking in the wrong place.
        fs::copy_file(PELDORA_ICON_FILE, folder / "peldora.ico",
                      fs::copy_options::overwrite_existing);
        QVERIFY(!load_window_icon(QString::fromStdString(folder.path().string())).isNull());
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
