// The input list: adding by dialog and by drop, the duplicate rule, removing, and the format
// buttons that follow the formats in the list.
#include <deque>

#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QUrl>

#include "availability.h"
#include "gui_harness.h"
#include "window_dialogs.h"

namespace {

// On a build without libsndfile no WAV is known to be CD format.
QStringList if_cd_known(const QStringList& with, const QStringList& without) {
    // The first list is for builds that can recognise CD-format WAVs, where such files close
    // cd_wav as well as wav. The second is for builds where they count as plain WAV files and
    // close wav alone.
    return SNDFILE_AVAILABLE ? with : without;
}

// Drags the paths over the list and drops them, as the desktop would.
void drop_on_list(PeldoraGUI& gui, const QStringList& paths) {
    // sendEvent delivers synchronously, so this object on the stack outlives both events, which
    // merely hold a pointer to it.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    // A list widget is a scroll area whose viewport is the child under the pointer, so drag events
    // are sent there and not to the list itself.
    QWidget* target = gui.file_listbox->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // A real drag sends no drop to a widget that refused the enter event. sendEvent would deliver
    // one regardless, so the acceptance is checked here. QVERIFY leaves the enclosing function
    // with a plain return, which is why this helper returns void; after a failure the calling test
    // still goes on.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
}

// A folder "many" in dir of `count` hard links of one small WAV, named "t<first + i>.wav";
// answers their names in order.
QStringList make_linked_folder(const fs::path& dir, int count, int first) {
    // Hard links give thousands of names for the price of one small file. They need a single file
    // system, which holds because both ends lie in dir. A second call with the same dir would
    // throw at the first link name that already exists.
    const fs::path many = dir / "many";
    fs::create_directory(many);
    // The original lies beside the folder, not in it, so dropping "many" lists the links and not
    // one.wav.
    const fs::path one = make_input(dir, "cd", "one.wav");
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // Callers pick `first` so that all the numbers have the same number of digits, because
        // then text order equals number order: 10000 with a count of 2500 gives t10000.wav to
        // t12499.wav. Starting at 0, t10.wav would sort before t2.wav.
        names << "t" + QString::number(first + i) + ".wav";
        fs::create_hard_link(one, many / names.back().toStdString());
    }
    return names;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data first fills the table
// from which its partner fetches one row per run. The tests build their own window through
// Harness, so no list carries over. Where a TempDir is used it is declared before the Harness, so
// the window is destroyed before the folder its entries point into. Adding files is asynchronous:
// a test must call settle() before it compares rows, unless it checks the state in between on
// purpose.
class InputListTest : public QObject {
    Q_OBJECT

  private slots:
    // A format is closed when it would leave every listed file as it is. If that closes the chosen
    // format, another is chosen; a choice that stays open is kept.
    void format_buttons_follow_the_list_data() {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QString>("chosen_before");
        QTest::addColumn<QStringList>("enabled_after");
        QTest::addColumn<QString>("chosen_after");
        // The wav24 file keeps cd_wav open although the other file is already in CD format, since
        // one file that still needs converting is enough.
        QTest::newRow("only WAV files, wav chosen")
            << QStringList{"wav24", "cd"} << "wav" << QStringList{"flac", "alac", "cd_wav"}
            << "flac";
        QTest::newRow("only CD-format WAVs, cd_wav chosen")
            << QStringList{"cd", "cd"} << "cd_wav"
            << if_cd_known({"flac", "alac"}, {"flac", "alac", "cd_wav"})
            << (SNDFILE_AVAILABLE ? "flac" : "cd_wav");
        QTest::newRow("only CD-format WAVs, alac chosen")
            << QStringList{"cd"} << "alac"
            << if_cd_known({"flac", "alac"}, {"flac", "alac", "cd_wav"}) << "alac";
        QTest::newRow("only FLAC, flac chosen") << QStringList{"flac", "flac"} << "flac"
                                                << QStringList{"wav", "alac", "cd_wav"} << "wav";
        // The replacement is not simply the first open button: wav is open here, yet flac is
        // chosen. The choice falls to wav when flac itself is the format being closed, as in the
        // FLAC row above.
        QTest::newRow("only ALAC, alac chosen")
            << QStringList{"alac"} << "alac" << QStringList{"wav", "flac", "cd_wav"} << "flac";
        // With mixed formats each choice still has at least one file to convert, so nothing is
        // closed and the choice stays.
        QTest::newRow("FLAC and ALAC") << QStringList{"flac", "alac"} << "alac"
                                       << QStringList{"wav", "flac", "alac", "cd_wav"} << "alac";
        QTest::newRow("WAV and FLAC") << QStringList{"wav24", "flac"} << "wav"
                                      << QStringList{"wav", "flac", "alac", "cd_wav"} << "wav";
    }
    void format_buttons_follow_the_list() {
        QFETCH(QStringList, kinds);
        QFETCH(QString, chosen_before);
        QFETCH(QStringList, enabled_after);
        QFETCH(QString, chosen_after);
        // A kind missing from this map makes at() throw, so a new kind in the table needs an entry
        // here too.
        const std::map<QString, std::string> extension = {
            {"wav24", ".wav"}, {"cd", ".wav"}, {"flac", ".flac"}, {"alac", ".m4a"}};
        fixtures::TempDir dir;
        QList<fs::path> files;
        for (int i = 0; i < kinds.size(); ++i)
            files << make_input(dir.path(), kinds[i].toStdString(),
                                "in" + std::to_string(i) + extension.at(kinds[i]));
        Harness h;
        // The format is chosen while the list is still empty and every button is open. The rows
        // test what happens to that choice once the files arrive, so this must come before
        // select_files.
        h.choose_format(chosen_before);
        h.select_files(files);
        QCOMPARE(h.gui.file_list.size(), std::size_t(kinds.size()));
        QCOMPARE(h.enabled_formats(), enabled_after);
        QCOMPARE(format_name(h.gui.output_format), chosen_after);
        QVERIFY(h.format_radio(chosen_after)->isChecked());
    }

    // An album image to be split counts as its tracks, which no format skips: a FLAC image may
    // become FLAC tracks. Files without a sheet still count as themselves.
    void images_to_be_split_count_as_their_tracks_data() {
        QTest::addColumn<QStringList>("kinds");  // "image": a FLAC with a cue sheet beside it
        QTest::addColumn<QStringList>("enabled_split");
        QTest::addColumn<QStringList>("enabled_whole");
        const QStringList all = {"wav", "flac", "alac", "cd_wav"};
        const QStringList no_flac = {"wav", "alac", "cd_wav"};
        // Images to be split are left out of the count. With nothing but images no file is left to
        // close a format, so all four stay open, just as for an empty list.
        QTest::newRow("FLAC images") << QStringList{"image", "image"} << all << no_flac;
        // The image drops out and the plain FLAC alone decides, so flac is closed even though the
        // image's tracks could become FLAC.
        QTest::newRow("a FLAC image and a FLAC")
            << QStringList{"image", "flac"} << no_flac << no_flac;
        // Split, only the WAV counts and wav is closed. Whole, the list is a mix of FLAC and WAV,
        // and nothing is closed.
        QTest::newRow("a FLAC image and a WAV")
            << QStringList{"image", "wav24"} << QStringList{"flac", "alac", "cd_wav"}
            << QStringList{"wav", "flac", "alac", "cd_wav"};
    }
    void images_to_be_split_count_as_their_tracks() {
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, enabled_split);
        QFETCH(QStringList, enabled_whole);
        fixtures::TempDir dir;
        QList<fs::path> files;
        for (int i = 0; i < kinds.size(); ++i) {
            const std::string stem = "in" + std::to_string(i);
            if (kinds[i] == "wav24") {
                files << make_input(dir.path(), "wav24", stem + ".wav");
                continue;
            }
            files << make_input(dir.path(), "flac", stem + ".flac");
            // The sheet shares the stem of the FLAC and names it in its FILE line. Cue times are
            // minutes, seconds and frames of 1/75 second, so the second track starts at 20/75,
            // about 0.27 seconds into the audio.
            if (kinds[i] == "image")
                fixtures::write_bytes(dir / (stem + ".cue"),
                                      "FILE \"" + stem +
                                          ".flac\" WAVE\nTRACK 01 AUDIO\n"
                                          "INDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:20\n");
        }
        Harness h;
        // The box is ticked before the files are added, so the first comparison covers images that
        // arrive while splitting is on. The later clicks cover a change of mind with the files
        // already listed.
        h.click("Split album images");
        h.choose_format("flac");
        h.select_files(files);
        QCOMPARE(h.enabled_formats(), enabled_split);
        QCOMPARE(h.format_radio("flac")->isChecked(), enabled_split.contains("flac"));
        // Unticked, the images count as FLAC files again; ticked, as their tracks.
        h.click("Split album images");
        // There is no settle() after the click: the buttons have to be worked out again at once
        // from what is already known of the files, without adding them anew.
        QCOMPARE(h.enabled_formats(), enabled_whole);
        h.click("Split album images");
        QCOMPARE(h.enabled_formats(), enabled_split);
    }

    void removing_the_last_entry_enables_every_format_and_keeps_the_choice() {
        fixtures::TempDir dir;
        Harness h;
        h.choose_format("flac");
        h.select_files({make_input(dir.path(), "flac", "only.flac")});
        // The FLAC file closed flac and moved the choice to wav. This is the state that must
        // survive the removal: emptying the list opens flac again but does not bring back the
        // earlier choice.
        QCOMPARE(format_name(h.gui.output_format), QString("wav"));
        h.gui.file_listbox->item(0)->setSelected(true);
        h.click("Remove");
        QCOMPARE(h.enabled_formats(), QStringList({"wav", "flac", "alac", "cd_wav"}));
        QCOMPARE(format_name(h.gui.output_format), QString("wav"));
        QCOMPARE(h.gui.file_count_label->text(), QString("Selected files: 0"));
    }

    void drops_of_files_and_folders_data() {
        QTest::addColumn<QStringList>("drop");
        QTest::addColumn<int>("times");
        QTest::addColumn<QStringList>("rows");
        // The folder's files enter where the folder stands in the drop, after loose.wav.
        // album/a.wav is then a duplicate, and b.FLAC shows that the case of an extension does not
        // matter.
        QTest::newRow("files and a folder, with a duplicate and an .mp3")
            << QStringList{"loose.wav", "album", "album/a.wav", "song.mp3"} << 1
            << QStringList{"loose.wav", "a.wav", "b.FLAC", "c.m4a"};
        QTest::newRow("the same folder twice")
            << QStringList{"album"} << 2 << QStringList{"a.wav", "b.FLAC", "c.m4a"};
        QTest::newRow("one file by two spellings")
            << QStringList{"album/a.wav", "album//./a.wav"} << 1 << QStringList{"a.wav"};
    }
    void drops_of_files_and_folders() {
        QFETCH(QStringList, drop);
        QFETCH(int, times);
        QFETCH(QStringList, rows);
        fixtures::TempDir dir;
        const fs::path album = dir / "album";
        fs::create_directory(album);
        make_input(album, "wav24", "a.wav");
        make_input(album, "flac", "b.FLAC");
        make_input(album, "alac", "c.m4a");
        // d.m4a has an accepted extension, yet no row of the table expects it: the extension alone
        // does not admit a file.
        make_input(album, "aac", "d.m4a");
        make_input(album, "junk", "e.mp3");
        make_input(dir.path(), "cd", "loose.wav");
        make_input(dir.path(), "junk", "song.mp3");
        QStringList paths;
        // Joining paths does not normalise them, so "album//./a.wav" goes into the drop spelled
        // that way and it is left to the window to see that it names album/a.wav.
        for (const QString& name : drop)
            paths << QString::fromStdString((dir.path() / name.toStdString()).string());

        Harness h;
        // Repeated drops follow each other without a settle() between them, so a duplicate must
        // also be noticed while the first copy may still be under inspection.
        for (int i = 0; i < times; ++i) drop_on_list(h.gui, paths);
        h.settle();
        QCOMPARE(h.rows(), rows);
        QCOMPARE(h.gui.file_count_label->text(), "Selected files: " + QString::number(rows.size()));
        // file_list and file_formats are parallel: an index means the same file in both, so they
        // must grow and shrink together.
        QCOMPARE(h.gui.file_formats.size(), h.gui.file_list.size());
        for (const auto& path : h.gui.file_list)
            QVERIFY2(path.find("//") == std::string::npos && path.find("/./") == std::string::npos,
                     path.c_str());
    }

    // A drop larger than a batch of answers: every file once, in name order, however often it
    // is dropped; a file removed from the list enters again when it is added again.
    void a_large_drop_lists_every_file_once() {
        fixtures::TempDir dir;
        constexpr int kFiles = 2500;
        // The links share one file's data, yet each is expected as a row of its own. Duplicates
        // are therefore told by path, not by the file behind it.
        const QStringList names = make_linked_folder(dir.path(), kFiles, 10000);
        const QString folder = QString::fromStdString((dir / "many").string());

        Harness h;
        drop_on_list(h.gui, {folder});
        drop_on_list(h.gui, {folder});
        h.settle();
        QStringList expected = names;
        QCOMPARE(h.rows(), expected);
        QCOMPARE(h.gui.file_list.size(), std::size_t(kFiles));
        QCOMPARE(h.gui.file_count_label->text(), "Selected files: " + QString::number(kFiles));

        h.gui.file_listbox->item(0)->setSelected(true);
        h.click("Remove");
        // All but one of the files are still listed, so this drop may add just the removed one. It
        // goes to the end, not back to its old place.
        drop_on_list(h.gui, {folder});
        h.settle();
        // move(0, 2499) takes t10000.wav from the front of the expected names and puts it last,
        // after t12499.wav.
        expected.move(0, kFiles - 1);
        QCOMPARE(h.rows(), expected);
    }

    // Remove takes out exactly the selected rows, whatever their shape (one run of neighbours,
    // runs enough that the list's rows are made again, all of them), and the entries' records
    // with them; a removed file can be added again.
    void remove_takes_out_the_selected_rows_data() {
        QTest::addColumn<int>("step");   // every step-th row is selected...
        QTest::addColumn<int>("first");  // ...from this one...
        QTest::addColumn<int>("last");   // ...to this one
        // Rows 10 to 149 make one run of 140, leaving 60. The next cases remove 100 separate
        // single rows, then the four rows 0, 50, 100 and 150, then all 200.
        QTest::newRow("one run") << 1 << 10 << 149;
        QTest::newRow("every other row") << 2 << 1 << 199;
        QTest::newRow("a few runs") << 50 << 0 << 199;
        QTest::newRow("all") << 1 << 0 << 199;
    }
    void remove_takes_out_the_selected_rows() {
        QFETCH(int, step);
        QFETCH(int, first);
        QFETCH(int, last);
        fixtures::TempDir dir;
        constexpr int kFiles = 200;
        const QStringList names = make_linked_folder(dir.path(), kFiles, 1000);
        const QString folder = QString::fromStdString((dir / "many").string());
        Harness h;
        drop_on_list(h.gui, {folder});
        h.settle();
        QStringList kept;
        for (int i = 0; i < kFiles; ++i) {
            // The range is tested first, so the remainder is never taken of a negative number.
            // With step 50 and first 0, row 100 is selected and row 101 is kept.
            const bool selected = i >= first && i <= last && (i - first) % step == 0;
            h.gui.file_listbox->item(i)->setSelected(selected);
            if (!selected) kept << names[i];
        }
        h.click("Remove");
        QCOMPARE(h.rows(), kept);
        QCOMPARE(h.gui.file_list.size(), std::size_t(kept.size()));
        // The row and its path, inspected input, format and tracks live in separate containers
        // joined by index alone. One container left uncut would silently attach the records to the
        // wrong files.
        QCOMPARE(h.gui.file_inputs.size(), h.gui.file_list.size());
        QCOMPARE(h.gui.file_formats.size(), h.gui.file_list.size());
        QCOMPARE(h.gui.file_tracks.size(), h.gui.file_list.size());
        for (int i = 0; i < kept.size(); ++i) {
            const auto index = static_cast<std::size_t>(i);
            // Equal sizes do not show that the right entries went, so the stored names are
            // compared with the kept rows one by one.
            QCOMPARE(QString::fromStdString(fs::path(h.gui.file_list[index]).filename().string()),
                     kept[i]);
            QCOMPARE(h.gui.file_inputs[index].path, h.gui.file_list[index]);
        }
        QCOMPARE(h.gui.file_count_label->text(), "Selected files: " + QString::number(kept.size()));
        QVERIFY(h.gui.file_listbox->selectedItems().isEmpty());
        drop_on_list(h.gui, {folder});
        h.settle();
        // The removed files come back behind the kept ones, so the order differs from the first
        // drop in some of the cases, and just the count is compared.
        QCOMPARE(h.rows().size(), kFiles);
    }

    void file_dialog_offers_the_accepted_extensions() {
        // Qt's file dialogs take filters as a name with its patterns in brackets, separated by
        // ";;", and offer the first one initially. That makes the combined audio filter the
        // default.
        QCOMPARE(audio_file_filters(), QString("Audio Files (*.wav *.flac *.m4a);;"
                                               "WAV Files (*.wav);;"
                                               "FLAC Files (*.flac);;"
                                               "M4A Files (*.m4a);;"
                                               "All Files (*.*)"));
    }

    void folder_dialog_adds_the_folder_files_in_order() {
        fixtures::TempDir dir;
        // The names run against the formats on purpose. The expected order is WAV, FLAC, M4A, so
        // c.WAV comes before a.m4a; sorting by name alone would turn the list round.
        make_input(dir.path(), "alac", "a.m4a");
        make_input(dir.path(), "flac", "b.flac");
        make_input(dir.path(), "wav24", "c.WAV");
        Harness h;
        h.answers->folder = QString();
        h.click("Select Folder");
        // A cancelled dialog must not start an inspection at all, so this is checked directly
        // after the click, without settling.
        QVERIFY(!h.gui.is_inspecting());
        QVERIFY(h.rows().isEmpty());
        h.answers->folder = QString::fromStdString(dir.path().string());
        h.click("Select Folder");
        h.settle();
        QCOMPARE(h.rows(), QStringList({"c.WAV", "b.flac", "a.m4a"}));
        QCOMPARE(h.gui.file_formats,
                 std::deque<FormatType>({FormatType::wav, FormatType::flac, FormatType::alac}));
        QCOMPARE(h.gui.file_inputs.size(), std::size_t(3));
        QCOMPARE(h.gui.file_inputs[2].stream->codec, Codec::alac);
    }

    // With "Include subfolders", a folder gives its whole tree, and a run into an output folder
    // keeps each file's place in it.
    void include_subfolders_lists_the_tree_and_keeps_it_in_the_output() {
        fixtures::TempDir dir;
        const fs::path music = dir / "music";
        fs::create_directories(music / "Artist" / "Album");
        make_input(music, "cd", "top.wav");
        make_input(music / "Artist" / "Album", "flac", "01.flac");
        // The target is relative to the folder Artist, so "loop" leads back to music. A walk that
        // followed it would meet the same tree again and again; the expected rows show that it is
        // not entered.
        fs::create_directory_symlink("..", music / "Artist" / "loop");
        Harness h;
        h.answers->folder = QString::fromStdString(music.string());
        h.click("Select Folder");
        h.settle();
        QCOMPARE(h.rows(), QStringList({"top.wav"}));
        // Without clearing, top.wav would already be listed, and the second listing would not show
        // the order of the whole tree.
        h.click("Clear All");
        h.click("Include subfolders");
        h.click("Select Folder");
        h.settle();
        // A file from a subfolder is shown by its path relative to the selected folder, and the
        // same relative part is used for its place under the output folder.
        QCOMPARE(h.rows(), QStringList({"top.wav", "Artist/Album/01.flac"}));

        h.choose_format("alac");
        h.gui.output_path_entry->setText(QString::fromStdString((dir / "out").string()));
        // Filling in the entry does not choose the folder mode, so the radio button has to be
        // clicked as well.
        h.click("Specify:");
        h.click("Verify outputs");
        h.click("Convert");
        // The macro keeps the event loop running while it waits, so the run can report back, and
        // 60 seconds is a limit rather than a delay. It passes at once when is_converting is
        // false, so Convert must set the flag before the click returns.
        QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 60000);
        QVERIFY(fs::is_regular_file(dir / "out" / "top.m4a"));
        QVERIFY(fs::is_regular_file(dir / "out" / "Artist" / "Album" / "01.m4a"));
        const QString log = h.gui.log_text->toPlainText();
        QCOMPARE(log.count("Verified: identical audio"), 2);
        QVERIFY2(log.contains("Success=2, Failed=0, Skipped=0"), qPrintable(log));
    }

    void remove_takes_the_selected_rows_data() {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("rows 1 and 3 of five")
            << QList<int>{1, 3} << QStringList{"t0.wav", "t2.wav", "t4.wav"};
        QTest::newRow("nothing selected")
            << QList<int>{} << QStringList{"t0.wav", "t1.wav", "t2.wav", "t3.wav", "t4.wav"};
        // The rows are selected last first. If row 0 were removed first and the old number then
        // used for the other, row 4 would no longer exist, so removal must not depend on the order
        // of selection.
        QTest::newRow("first and last")
            << QList<int>{4, 0} << QStringList{"t1.wav", "t2.wav", "t3.wav"};
    }
    void remove_takes_the_selected_rows() {
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, rows);
        fixtures::TempDir dir;
        QList<fs::path> files;
        // Neighbouring files are of different kinds, so that a format left at a wrong index has a
        // chance to show in the comparison below.
        for (int i = 0; i < 5; ++i)
            files << make_input(dir.path(), i % 2 ? "cd" : "wav24",
                                "t" + std::to_string(i) + ".wav");
        Harness h;
        h.select_files(files);
        const std::deque<FormatType> formats = h.gui.file_formats;
        for (const int row : selected) h.gui.file_listbox->item(row)->setSelected(true);
        h.click("Remove");

        QCOMPARE(h.rows(), rows);
        QCOMPARE(h.gui.file_count_label->text(), "Selected files: " + QString::number(rows.size()));
        QCOMPARE(h.gui.file_list.size(), std::size_t(rows.size()));
        for (int i = 0; i < rows.size(); ++i) {
            // The digit in the name is the row the file had before the removal: "t4.wav" gives 4,
            // so its format must equal the former formats[4]. This works for single digits, which
            // five files stay within.
            const int former = rows[i].mid(1, 1).toInt();
            QCOMPARE(fs::path(h.gui.file_list[i]).filename().string(), rows[i].toStdString());
            QCOMPARE(h.gui.file_formats[i], formats[former]);
        }
    }

    // The window thread only hands the files over: their rows come with the answers, in the
    // order added, and answers for files added before "Clear All" are dropped.
    void adding_files_never_waits_for_their_inspection() {
        fixtures::TempDir dir;
        QList<fs::path> first, second;
        for (int i = 0; i < 20; ++i)
            first << make_input(dir.path(), "cd", "a" + std::to_string(i) + ".wav");
        second << make_input(dir.path(), "alac", "late.m4a");
        Harness h;
        // The spy must be connected before the first add_files, or it could miss a signal sent
        // early.
        QSignalSpy finished(&h.gui, &PeldoraGUI::inspection_finished);
        std::vector<std::string> paths;
        for (const auto& path : first) paths.push_back(path.string());
        h.gui.add_files(paths);
        QVERIFY(h.gui.is_inspecting());
        // add_files has just returned and the inspection is still going on. Some rows would be
        // tolerated, but not all 20, since that would mean the call had waited.
        QVERIFY(h.rows().size() < 20);
        h.click("Clear All");
        h.gui.add_files({second.front().string()});
        h.settle();
        QCOMPARE(h.rows(), QStringList({"late.m4a"}));
        QCOMPARE(h.gui.file_count_label->text(), QString("Selected files: 1"));
        // wav and cd_wav are open and alac is closed, which fits a list with late.m4a alone: late
        // answers for the cleared WAVs affect neither the rows nor the buttons.
        QCOMPARE(h.enabled_formats(), QStringList({"wav", "flac", "cd_wav"}));
        // Clearing abandons the first inspection without reporting it as finished, so there is one
        // signal for the two calls of add_files.
        QCOMPARE(finished.count(), 1);
    }

    void clear_all_empties_the_list() {
        fixtures::TempDir dir;
        Harness h;
        h.select_files({make_input(dir.path(), "flac", "a.flac")});
        h.click("Clear All");
        QVERIFY(h.rows().isEmpty());
        QVERIFY(h.gui.file_list.empty() && h.gui.file_formats.empty());
        QCOMPARE(h.gui.file_count_label->text(), QString("Selected files: 0"));
        // The single FLAC had closed flac. Clearing must work out the buttons again and not merely
        // empty the containers.
        QCOMPARE(h.enabled_formats(), QStringList({"wav", "flac", "alac", "cd_wav"}));
    }

    void only_browse_chooses_the_folder_mode_data() {
        QTest::addColumn<QString>("browsed");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("mode");
        QTest::newRow("browsed") << "/music/out"
                                 << ""
                                 << "/music/out"
                                 << "specify";
        QTest::newRow("browse cancelled") << ""
                                          << ""
                                          << ""
                                          << "same";
        // Typing a path changes the entry and output_path_var but leaves the mode at "same". A
        // folder chosen through Browse changes all three.
        QTest::newRow("typed") << ""
                               << "/typed"
                               << "/typed"
                               << "same";
    }
    void only_browse_chooses_the_folder_mode() {
        QFETCH(QString, browsed);
        QFETCH(QString, typed);
        QFETCH(QString, entry);
        QFETCH(QString, mode);
        Harness h;
        h.answers->folder = browsed;
        h.click("Browse");
        QTest::keyClicks(h.gui.output_path_entry, typed);
        QCOMPARE(h.gui.output_path_entry->text(), entry);
        QCOMPARE(h.gui.output_path_var, entry);
        QCOMPARE(QString::fromStdString(h.gui.output_mode), mode);
    }
};

// The macro creates the QApplication that widgets need before any test runs. The include after it
// is required because a class with Q_OBJECT is defined in a .cpp file, so its generated code must
// be compiled here.
QTEST_MAIN(InputListTest)
#include "input_list_test.moc"
