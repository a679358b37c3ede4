// The conversion run: its warnings, the progress label, the log, a whole run over real files,
// and closing the window while a run goes on.
#include <system_error>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

#include "availability.h"
#include "engine/batch.h"
#include "gui_harness.h"
#include "path_text.h"
#include "support/mutagen.h"

namespace {

// The line above and below the summary in the log, used wherever a test spells out the end of a
// run.
const QString kRule(50, '=');

// A result message for a file converted to WAV without trouble, with the same name for input and
// output. The index stays 0, so callers set it, and they also change the type when they need
// another kind of message.
ProgressMessage progress(int current, int total, const std::string& name) {
    ConversionResult result;
    result.input_file = name;
    result.output_file = name;
    result.output_format = FormatType::wav;
    result.status = ConversionStatus::ok;
    return {ProgressMessage::Type::progress, current, total, result, {}, 0};
}

// An ffmpeg first on PATH that never finishes a file named "long…", so that a run surely has
// files being written or waiting; PATH is put back however the test ends.
class FfmpegHangingOnLongFiles {
  public:
    explicit FfmpegHangingOnLongFiles(const fs::path& folder) : path_(qgetenv("PATH")) {
        const fs::path tools = folder / "tools";
        fs::create_directory(tools);
        // The script looks for "long" anywhere in its arguments. The real ffmpeg is called by its
        // full path, since a search through PATH would find this script again. Both branches use
        // exec, so the sleep or the real ffmpeg takes over the script's process, and ending that
        // process leaves no child behind.
        fixtures::write_bytes(tools / "ffmpeg",
                              "#!/bin/sh\ncase \"$*\" in *long*) exec sleep 60;; esac\n"
                              "exec /usr/bin/ffmpeg \"$@\"\n");
        // A file written by the fixtures need not be executable, and the search through PATH
        // passes over one that is not.
        fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
        qputenv("PATH", QByteArray::fromStdString(tools.string()) + ":" + path_);
    }
    // A copy would put PATH back when it is destroyed, while the first object still counts on the
    // change.
    FfmpegHangingOnLongFiles(const FfmpegHangingOnLongFiles&) = delete;
    FfmpegHangingOnLongFiles& operator=(const FfmpegHangingOnLongFiles&) = delete;
    ~FfmpegHangingOnLongFiles() { qputenv("PATH", path_); }

  private:
    QByteArray path_;
};

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table instead,
// and the test of the same name runs once per row, reading its columns with QFETCH. The tests
// press the window's buttons by their captions through the harness; file and folder dialogs and
// warnings go through its answers.
class ConversionRunTest : public QObject {
    Q_OBJECT

  private slots:
    void convert_warns_and_changes_nothing_data() {
        QTest::addColumn<bool>("with_file");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("folder");  // under the test folder; "" for none
        QTest::addColumn<QString>("warning");
        QTest::newRow("no files") << false << "same"
                                  << ""
                                  << "No files selected";
        // Both things are missing here, and the missing files must be the ones reported: that
        // check comes before the one for the folder.
        QTest::newRow("no files, no folder") << false << "specify"
                                             << ""
                                             << "No files selected";
        QTest::newRow("no folder") << true << "specify"
                                   << ""
                                   << "Please specify an output folder";
        // "blocker" is an ordinary file, so no folder can be made below it. The reason is taken
        // from the standard library's own text for that error, so the row does not depend on how
        // the platform words it.
        QTest::newRow("folder cannot be created")
            << true << "specify"
            << "blocker/out"
            << "Cannot create the output folder\n{}/blocker/out\n" +
                   QString::fromStdString(
                       std::make_error_code(std::errc::not_a_directory).message());
    }
    // Sets up a window that cannot start a run, presses Convert once, and checks that one warning
    // came and that log, label and buttons are as they were.
    void convert_warns_and_changes_nothing() {
        QFETCH(bool, with_file);
        QFETCH(QString, mode);
        QFETCH(QString, folder);
        QFETCH(QString, warning);
        fixtures::TempDir dir;
        const QString base = QString::fromStdString(dir.path().string());
        // Written for every row, although only the last one names a folder below it.
        fixtures::write_bytes(dir / "blocker", "a file where a folder would go");
        Harness h;
        if (with_file) h.select_files({make_input(dir.path(), "flac", "a.flac")});
        h.click(mode == "same" ? "Same as input" : "Specify:");
        if (!folder.isEmpty()) h.gui.output_path_entry->setText(base + "/" + folder);
        // A line that must still be there afterwards: a refused run may not clear the log.
        h.gui.log_message("an earlier run");
        h.answers->warnings.clear();  // the start-up warning of a build without some components

        h.click("Convert");
        // Compared first, because the next lines read element 0 and an empty list has none.
        QCOMPARE(h.answers->warnings.size(), 1);
        QCOMPARE(h.answers->warnings[0].first, QString("Warning"));
        // replace() changes the string it is called on, so it gets a copy of the fetched text.
        QCOMPARE(h.answers->warnings[0].second, QString(warning).replace("{}", base));
        QCOMPARE(h.gui.log_text->toPlainText(), QString("an earlier run\n"));
        QCOMPARE(h.gui.progress_label->text(), QString("Ready"));
        QVERIFY(!h.gui.is_converting);
        QVERIFY(h.gui.convert_btn->isEnabled());
    }

    // The label counts the files finished, in whatever order the workers finish them, and shows
    // the bar's percent; the files still being converted follow.
    void progress_label_agrees_with_the_bar_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("started");          // files 0 .. started-1 began
        QTest::addColumn<QList<int>>("finished");  // in the order they finished
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("bar");
        QTest::addColumn<QString>("log");  // the start of the log: results come in list order
        QTest::newRow("1/3") << 3 << 1 << QList<int>{0} << 1.0 / 3 << "1/3 (33%)" << 33
                             << "[1/3] a0.wav";
        QTest::newRow("2/3") << 3 << 2 << QList<int>{0, 1} << 2.0 / 3 << "2/3 (67%)" << 67
                             << "[1/3] a0.wav";
        QTest::newRow("3/3") << 3 << 3 << QList<int>{0, 1, 2} << 1.0 << "3/3 (100%)" << 100
                             << "[1/3] a0.wav";
        // One eighth is exactly 12.5 percent and goes down to the even 12; three eighths in the
        // next row is 37.5 and goes up to the even 38. Rounding halves always up would give 13 in
        // this row. Both fractions are exact in binary, so no small error decides the outcome.
        QTest::newRow("1/8 rounds the half down to even")
            << 8 << 1 << QList<int>{0} << 1.0 / 8 << "1/8 (12%)" << 12 << "[1/8] a0.wav";
        QTest::newRow("3/8 rounds the half up to even")
            << 8 << 3 << QList<int>{0, 1, 2} << 3.0 / 8 << "3/8 (38%)" << 38 << "[1/8] a0.wav";
        // The percent follows the fraction, not the count: 2 of 8 files are finished, which would
        // be 25 percent, yet the label must say 92. Files 0 and 1 have started but not finished,
        // so their names follow. File 0 never finishes here, so the test sends no result for the
        // log.
        QTest::newRow("several workers, finished out of order")
            << 8 << 4 << QList<int>{3, 2} << 0.92
            << QString::fromUtf8("2/8 (92%) \u00b7 a0.wav, a1.wav") << 92 << "";
    }
    // Plays the part of the workers by sending messages straight to the window: first the files
    // that start, then those that finish, and last the progress of the whole run. No conversion
    // takes place, so each order of events can be set up exactly.
    void progress_label_agrees_with_the_bar() {
        QFETCH(int, total);
        QFETCH(int, started);
        QFETCH(QList<int>, finished);
        QFETCH(double, fraction);
        QFETCH(QString, label);
        QFETCH(int, bar);
        QFETCH(QString, log);
        Harness h;
        // Set by hand because no run was started. The check at the end makes sure that messages
        // about files alone do not end a run.
        h.gui.is_converting = true;
        const auto name = [](int index) { return "a" + std::to_string(index) + ".wav"; };
        for (int index = 0; index < started; ++index) {
            // Only the type and the index differ from an ordinary result message; the file's name
            // comes along in the result.
            ProgressMessage message = progress(0, total, name(index));
            message.type = ProgressMessage::Type::started;
            message.index = index;
            h.gui.update_progress(message);
        }
        QList<int> done;
        for (const int index : finished) {
            ProgressMessage message;
            message.type = ProgressMessage::Type::finished;
            message.total = total;
            message.index = index;
            h.gui.update_progress(message);
            done << index;
            // The log follows in list order, as far as every file before is done.
            for (int next = 0; done.contains(next) && !h.gui.log_text->toPlainText().contains(
                                                          QString::fromStdString(name(next)));
                 ++next) {
                ProgressMessage result = progress(next + 1, total, name(next));
                result.index = next;
                h.gui.update_progress(result);
            }
        }
        // Sent after the counts, so the label has to combine the number of finished files it
        // already knows with this new fraction.
        ProgressMessage advance;
        advance.type = ProgressMessage::Type::advance;
        advance.fraction = fraction;
        h.gui.update_progress(advance);
        QCOMPARE(h.gui.progress_label->text(), label);
        QCOMPARE(h.gui.progress_bar->value(), bar);
        // The variable keeps the percent unrounded, 12.5 for one eighth, while the bar and the
        // label show 12.
        QCOMPARE(h.gui.progress_var, 100 * fraction);
        QVERIFY2(h.gui.log_text->toPlainText().startsWith(log),
                 qPrintable(h.gui.log_text->toPlainText()));
        QVERIFY(h.gui.is_converting);
    }

    // The names of the files being converted are shortened in the middle where they do not fit,
    // never cut at the frame's edge, and follow the window's width.
    void names_being_converted_are_shortened_to_fit() {
        Harness h;
        h.gui.is_converting = true;
        const QStringList names = {
            "Some Artist - The First Very Long Title Of This Album, Recorded Live In 1972.wav",
            "Another Artist - A Second Title That Goes On And On Past Any Width At All.wav",
            "The Last One Of All - With Its Own Long Name, Remastered, At The End.wav"};
        // Three of eight files are being converted, and their joined names are much too long for a
        // window of ordinary width.
        for (int index = 0; index < names.size(); ++index) {
            ProgressMessage message = progress(0, 8, names[index].toStdString());
            message.type = ProgressMessage::Type::started;
            message.index = index;
            h.gui.update_progress(message);
        }
        ProgressMessage finished;
        finished.type = ProgressMessage::Type::finished;
        finished.total = 8;
        // File 5 was never started here, so finishing it raises the count to 1 without taking one
        // of the three names away.
        finished.index = 5;
        h.gui.update_progress(finished);
        // The percent is 0 although a file is finished, because no message with a fraction has
        // been sent.
        const QString head = QString::fromUtf8("1/8 (0%) \u00b7 ");
        // Going wide and then narrow again shows that the text is worked out anew from the full
        // names each time, and not cut further from what was already shortened.
        for (const int width : {650, 1280, 650}) {
            h.gui.resize(width, 700);
            // A resize may take effect only after events have been handled, so the width is
            // polled; the events handled next let the layout and the label catch up before they
            // are measured.
            QTRY_COMPARE(h.gui.width(), width);
            QCoreApplication::processEvents();
            const QLabel* label = h.gui.progress_label;
            const QString text = label->text();
            // Measured with the label's own font against the space inside its margins, so text
            // that would be cut at the edge fails.
            QVERIFY2(label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width(),
                     qPrintable(text));
            // Guards against the opposite fault, a label that keeps its full text by growing as
            // wide as the window.
            QVERIFY(label->width() < width);
            QVERIFY2(text.startsWith(head + "Some Artist"), qPrintable(text));
            QVERIFY2(text.endsWith("Remastered, At The End.wav"), qPrintable(text));
            // There must be a single ellipsis: the joined list is shortened once as a whole, which
            // keeps the start of the first name and the end of the last.
            QCOMPARE(text.count(QChar(0x2026)), 1);
        }
        // Wide enough for everything, so the full names must be back, joined by commas and without
        // an ellipsis.
        h.gui.resize(4000, 700);
        QTRY_COMPARE(h.gui.width(), 4000);
        QCoreApplication::processEvents();
        QCOMPARE(h.gui.progress_label->text(), head + names.join(", "));
    }

    void log_is_read_only_and_shows_its_end() {
        Harness h;
        // The window has to be shown so that the log gets a real size; the scroll bar's range
        // depends on it.
        h.gui.show();
        QString expected;
        // Many more lines than the log can show at once, so it has to scroll.
        for (int i = 0; i < 200; ++i) {
            h.gui.log_message("line " + std::to_string(i));
            expected += QString("line %1\n").arg(i);
        }
        QCOMPARE(h.gui.log_text->toPlainText(), expected);
        QVERIFY(h.gui.log_text->isReadOnly());
        QScrollBar* bar = h.gui.log_text->verticalScrollBar();
        // With a range of 0 the next comparison would hold even if the log never scrolled.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    // One file skipped, one converted, one failing (not audio at all).
    void a_whole_run_logs_every_file_and_the_summary() {
        fixtures::TempDir dir;
        Harness h;
        // The three inputs lead to the three outcomes in list order: the WAV is already in the
        // output format, the FLAC converts, and the junk under a .flac name cannot be read.
        h.select_files({make_input(dir.path(), "cd", "a.wav"),
                        make_input(dir.path(), "flac", "b.flac"),
                        make_input(dir.path(), "junk", "c.flac")});
        // Neither folder exists yet, so the run has to create both levels.
        const fs::path out = dir / "out" / "nested";
        // The harness gives this folder as the answer when Browse asks for one, so it must be set
        // before the click.
        h.answers->folder = QString::fromStdString(out.string());
        h.click("Browse");
        QCOMPARE(h.enabled_formats(), QStringList({"wav", "flac", "alac", "cd_wav"}));

        h.click("Convert");
        // No events are handled between the click and this check, so the label must change within
        // the click itself, before any file can report back.
        QCOMPARE(h.gui.progress_label->text(), QString("Converting..."));
        QVERIFY(!h.gui.convert_btn->isEnabled());
        // The wait handles events, and the messages from the run reach the window through them.
        // The limit of two minutes only bounds a run that hangs.
        QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 120000);

        // The whole log is compared, down to the blank lines. %1 is the rule and appears twice; %2
        // is the folder. Both are filled in by a single call, so a percent sign in the folder's
        // path is not taken for a placeholder. The input line of the junk file shows question
        // marks for what could not be read, but still names the format its extension promises.
        const QString expected = QString(
                                     "[1/3] a.wav \u2192 a.wav\n"
                                     "       Input: 44.1kHz / 16bit / WAV\n"
                                     "       Output: WAV\n"
                                     "       ... SKIPPED (Same format)\n"
                                     "\n"
                                     "[2/3] b.flac \u2192 b.wav\n"
                                     "       Input: 48.0kHz / 24bit / FLAC\n"
                                     "       Output: WAV\n"
                                     "       ... OK\n"
                                     "\n"
                                     "[3/3] c.flac \u2192 c.wav\n"
                                     "       Input: ? / ? / FLAC\n"
                                     "       Output: WAV\n"
                                     "       ... FAILED (Conversion failed: not a FLAC file)\n"
                                     "\n"
                                     "\n%1\n"
                                     "Completed: Success=1, Failed=1, Skipped=1\n"
                                     "%1\n"
                                     "\n"
                                     "Outputs in %2\n"
                                     "Failed: c.flac: not a FLAC file\n")
                                     .arg(kRule, QString::fromStdString(out.string()));
        QCOMPARE(h.gui.log_text->toPlainText(), expected);
        QCOMPARE(h.gui.progress_label->text(), QString("Conversion completed!"));
        QCOMPARE(h.gui.progress_var, 100.0);
        QCOMPARE(h.gui.progress_bar->value(), 100);
        QVERIFY(h.gui.convert_btn->isEnabled());
        // Neither the skipped nor the failed file may leave anything in the output folder.
        QVERIFY(!fs::exists(out / "a.wav"));
        QVERIFY(!fs::exists(out / "c.wav"));
        // The 48 kHz of the input must survive, and the samples must match, so the conversion
        // neither resampled nor changed them.
        QCOMPARE(fixtures::probe_stream(out / "b.wav", "sample_rate"), std::string("48000"));
        QVERIFY(fixtures::decode_s32(out / "b.wav") == fixtures::decode_s32(dir / "b.flac"));
    }

    // "Write ReplayGain" tags the outputs with their gains; a build without the tag library says
    // once, at the top of the log, that it writes none.
    void write_replaygain_tags_the_outputs() {
        // One file is enough: with a single input the run must still write both a track value and
        // an album value.
        fixtures::TempDir dir;
        Harness h;
        h.select_files({make_input(dir.path(), "flac", "a.flac")});
        const fs::path out = dir / "out";
        h.answers->folder = QString::fromStdString(out.string());
        h.click("Browse");
        h.click("Write ReplayGain");
        // Confirms that the click reached the option, so that missing tags later point to the run
        // and not to the check box.
        QVERIFY(h.gui.conversion_options.replaygain);
        h.click("Convert");
        QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 120000);
        const QString log = h.gui.log_text->toPlainText();
        QVERIFY(log.contains("... OK\n"));
        const QString no_tags = "ReplayGain tags not written: this build has no tag library";
        // Once for the whole run if the build cannot write tags, and not at all if it can.
        QCOMPARE(log.count(no_tags), TAGGER_AVAILABLE ? 0 : 1);
        if (!TAGGER_AVAILABLE) {
            QVERIFY(log.startsWith(no_tags));
            // Without the tag library there is nothing to look for in the output.
            return;
        }
        const std::string tags = fixtures::command_output(
            fixtures::mutagen_tool({"dump-all", (out / "a.wav").string()}));
        // The helper's raw output is searched as text. In a WAV the values are ID3 user text
        // frames, which is why the names begin with TXXX.
        QVERIFY2(tags.find("TXXX:REPLAYGAIN_TRACK_GAIN") != std::string::npos, tags.c_str());
        QVERIFY2(tags.find("TXXX:REPLAYGAIN_ALBUM_PEAK") != std::string::npos, tags.c_str());
    }

    // "Split album images": an image with a sheet shows its track count while the box is
    // ticked, and the run gives each track its entry; an image without a sheet stays whole.
    void split_album_images_lists_and_converts_tracks() {
        // Two images are listed, but only one has a cue sheet of the same name beside it. With
        // splitting on, the first counts as two tracks and the second as one file, so the run has
        // three entries.
        fixtures::TempDir dir;
        const fs::path image = make_input(dir.path(), "flac", "album.flac");
        const fs::path single = make_input(dir.path(), "flac", "single.flac");
        // Cue times are minutes, seconds and frames, with 75 frames to a second, so track 2 begins
        // 20/75 of a second in, about 0.27 seconds. Only track 1 has a title, which makes the
        // names "01 - One.wav" and, from the image's own name, "album - 02.wav".
        fixtures::write_bytes(dir / "album.cue",
                              "FILE \"album.flac\" WAVE\nTRACK 01 AUDIO\nTITLE \"One\"\n"
                              "INDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:20\n");
        Harness h;
        h.select_files({image, single});
        // The sheet is already in place, yet the count must not show before the box is ticked.
        QCOMPARE(h.rows(), QStringList({"album.flac", "single.flac"}));
        h.click("Split album images");
        QCOMPARE(h.rows(), QStringList({"album.flac (2 tracks)", "single.flac"}));
        h.choose_format("wav");
        h.click("Convert");
        QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 120000);
        const QString log = h.gui.log_text->toPlainText();
        QVERIFY2(
            log.contains(QString::fromUtf8("[1/3] album.flac (track 1) \u2192 01 - One.wav\n")),
            qPrintable(log));
        QVERIFY2(
            log.contains(QString::fromUtf8("[2/3] album.flac (track 2) \u2192 album - 02.wav\n")),
            qPrintable(log));
        QVERIFY2(log.contains(QString::fromUtf8("[3/3] single.flac \u2192 single.wav\n")),
                 qPrintable(log));
        QVERIFY(log.contains("Completed: Success=3, Failed=0, Skipped=0"));
        // The two sides must agree: the notice appears in a build without the tag library and
        // stays away in one that has it.
        QCOMPARE(log.contains("Tracks not tagged: this build has no tag library"),
                 !TAGGER_AVAILABLE);
        // Unticking the box after the run takes the track count away again, so the list follows
        // the box and not what was converted.
        h.click("Split album images");
        QCOMPARE(h.rows(), QStringList({"album.flac", "single.flac"}));
    }

    // A folder typed into "Specify:" is taken as the user means it: "~" is the home folder, and
    // a relative folder lies below it, not below wherever the program was started. The log says
    // where the outputs went; with "Same as input" they are beside their inputs, and it says
    // nothing more.
    void a_typed_output_folder_starts_at_home_data() {
        QTest::addColumn<QString>("typed");     // "{dir}" stands for the test's folder
        QTest::addColumn<QString>("expected");  // "{home}" for the home folder, "" for beside
        // Each row gives the text as typed and the folder where a.wav must turn up. The last row
        // types nothing and leaves "Same as input" in force.
        QTest::newRow("~/music") << "~/music"
                                 << "{home}/music";
        QTest::newRow("~") << "~"
                           << "{home}";
        QTest::newRow("relative") << "music/out"
                                  << "{home}/music/out";
        QTest::newRow("absolute") << "{dir}/elsewhere"
                                  << "{dir}/elsewhere";
        QTest::newRow("same as input") << ""
                                       << "";
    }
    void a_typed_output_folder_starts_at_home() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        fixtures::TempDir dir;
        const QString base = QString::fromStdString(dir.path().string());
        fs::create_directories(dir / "home");
        // Becomes the current folder during the test. Had a relative folder been taken from there,
        // its output would land here and be noticed.
        fs::create_directories(dir / "started_here");
        fs::create_directories(dir / "music");
        // Put back however the test ends.
        struct Restore {
            // Both members take the present state when the object is made, so it has to exist
            // before the two changes below.
            QByteArray home = qgetenv("HOME");
            fs::path folder = fs::current_path();
            // Local objects are destroyed in reverse order, so this runs before the temporary
            // folder is removed, and the process no longer stands inside a folder that is being
            // deleted.
            ~Restore() {
                fs::current_path(folder);
                qputenv("HOME", home);
            }
        } restore;
        qputenv("HOME", QByteArray::fromStdString((dir / "home").string()));
        fs::current_path(dir / "started_here");
        {
            // The window lives in a block of its own: it is made after HOME and the current folder
            // have changed, and is gone before they are put back.
            Harness h;
            h.select_files({make_input(dir / "music", "flac", "a.flac")});
            if (!typed.isEmpty()) {
                h.click("Specify:");
                // The text goes in key by key, as a user would type it, so whatever the field does
                // while it is being edited takes part in the test.
                QTest::keyClicks(h.gui.output_path_entry, QString(typed).replace("{dir}", base));
            }
            h.click("Convert");
            QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 120000);
            const QString log = h.gui.log_text->toPlainText();
            // For the row "relative", "{home}/music/out" becomes the path music/out below the
            // test's own home folder.
            const QString folder =
                QString(expected).replace("{home}", base + "/home").replace("{dir}", base);
            // With "Same as input" the log must end right here, after the lower rule and a blank
            // line; otherwise exactly one more line names the folder.
            const QString summary_end = kRule + "\n\n";
            QVERIFY2(log.contains("... OK\n"), qPrintable(log));
            if (expected.isEmpty()) {
                QVERIFY2(log.endsWith(summary_end), qPrintable(log));
                QVERIFY(fs::exists(dir / "music" / "a.wav"));
            } else {
                // Nothing at all may have been made in the current folder, not even an empty
                // "music" or "~".
                QVERIFY(fs::is_empty(dir / "started_here"));
                QVERIFY(fs::exists(to_path_text(folder) + "/a.wav"));
                // The output must be in the typed folder only, not beside its input as well.
                QVERIFY(!fs::exists(dir / "music" / "a.wav"));
                QVERIFY2(log.endsWith(summary_end + "Outputs in " + folder + "\n"),
                         qPrintable(log));
            }
        }
    }

    // "Split album images" with only FLAC images listed: FLAC stays open, and each image becomes
    // FLAC tracks that together hold the image's samples.
    void a_flac_image_splits_into_flac_tracks() {
        // Input and output have the same format here, which for a whole file would leave nothing
        // to convert; splitting makes the run worthwhile.
        fixtures::TempDir dir;
        const fs::path image = make_input(dir.path(), "flac", "album.flac");
        fixtures::write_bytes(dir / "album.cue",
                              "FILE \"album.flac\" WAVE\nTRACK 01 AUDIO\nTITLE \"One\"\n"
                              "INDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:20\n");
        Harness h;
        h.select_files({image});
        h.click("Split album images");
        h.choose_format("flac");
        // The radio button must have accepted the choice: with only FLAC files listed, FLAC stays
        // available because the image is to be split.
        QVERIFY(h.format_radio("flac")->isChecked());
        const fs::path out = dir / "out";
        h.answers->folder = QString::fromStdString(out.string());
        h.click("Browse");
        h.click("Convert");
        QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 120000);
        const QString log = h.gui.log_text->toPlainText();
        QVERIFY2(
            log.contains(QString::fromUtf8("[1/2] album.flac (track 1) \u2192 01 - One.flac\n")),
            qPrintable(log));
        QVERIFY2(log.contains("Completed: Success=2, Failed=0, Skipped=0"), qPrintable(log));
        std::vector<std::int32_t> joined;
        // The tracks are joined in playing order, since the result is compared sample by sample
        // with the image.
        for (const char* track : {"01 - One.flac", "album - 02.flac"}) {
            // The flac tool decodes the track and checks it against the checksum stored in it, so
            // a damaged file is caught even if its samples happen to decode.
            QCOMPARE(fixtures::run_command({"flac", "-s", "-t", (out / track).string()}), 0);
            const auto samples = fixtures::decode_s32(out / track);
            joined.insert(joined.end(), samples.begin(), samples.end());
        }
        // Equality shows that no sample is lost, repeated or padded where one track ends and the
        // next begins.
        QVERIFY(joined == fixtures::decode_s32(image));
    }

    // With several workers a short file after a long one finishes first: the label counts it at
    // once, with the bar's percent, while the log still waits for the long file.
    void the_label_counts_a_file_finished_before_the_one_above_it() {
        // A single worker would stay with the long file and never reach the short one, so the
        // situation cannot arise.
        if (default_jobs() < 2) QSKIP("one worker: files finish in list order");
        fixtures::TempDir dir;
        const QList<fs::path> inputs = {make_input(dir.path(), "wav24", "long1.wav"),
                                        make_input(dir.path(), "flac", "short.flac")};
        // Declared before the window, so the window is destroyed first and PATH stays changed as
        // long as a run could still start a process.
        const FfmpegHangingOnLongFiles hanging_ffmpeg(dir.path());
        Harness h;
        h.select_files(inputs);
        // This format goes through ffmpeg, which is what makes the long file hang.
        h.choose_format("alac");
        h.answers->folder = QString::fromStdString((dir / "out").string());
        h.click("Browse");
        h.click("Convert");
        // The short file is second in the list, so a count of 1 while the long one hangs means
        // that it was counted out of turn.
        QTRY_VERIFY_WITH_TIMEOUT(h.gui.progress_label->text().startsWith("1/2 ("), 60000);
        const QString label = h.gui.progress_label->text();
        QCOMPARE(label,
                 QString::fromUtf8("1/2 (%1%) \u00b7 long1.wav").arg(h.gui.progress_bar->value()));
        // The short file's entry is held back, since entries appear in list order and the first
        // file is not done.
        QVERIFY(h.gui.log_text->toPlainText().isEmpty());
        // The hanging file would otherwise keep the run going for the length of its sleep.
        h.click("Cancel");
        QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 60000);
        const QString log = h.gui.log_text->toPlainText();
        QVERIFY2(log.indexOf("[1/2] long1.wav") < log.indexOf("[2/2] short.flac"), qPrintable(log));
    }

    void the_run_converts_the_list_as_it_was_at_the_start() {
        fixtures::TempDir dir;
        Harness h;
        h.select_files(
            {make_input(dir.path(), "flac", "a.flac"), make_input(dir.path(), "flac", "b.flac")});
        h.click("Convert");
        // Clears the list straight after the start, before the test handles events again. Both
        // files must still be converted and logged, so the run cannot depend on the window's list.
        h.click("Clear All");
        QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 120000);
        const QString log = h.gui.log_text->toPlainText();
        QVERIFY(log.contains("[1/2] a.flac \u2192 a.wav\n"));
        QVERIFY(log.contains("[2/2] b.flac \u2192 b.wav\n"));
        // Finishing the run must not bring the cleared files back.
        QVERIFY(h.gui.file_list.empty());
    }

    void cancel_stops_the_run_and_leaves_only_whole_files_data() {
        QTest::addColumn<bool>("by_key");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }

    // Cancel (or Escape) stops every worker: the files being written are removed, nothing is
    // made for the rest, finished files stay, each file not converted has its entry, the bar
    // stays where it was, and the summary says how many were not converted.
    void cancel_stops_the_run_and_leaves_only_whole_files() {
        QFETCH(bool, by_key);
        fixtures::TempDir dir;
        // The short file comes first so that its entry can be logged while the long ones hang;
        // behind a long file it would have to wait.
        QList<fs::path> inputs = {make_input(dir.path(), "flac", "short.flac")};
        for (const char* name : {"long1.wav", "long2.wav", "long3.wav"})
            inputs << make_input(dir.path(), "wav24", name);
        // Cancel surely comes while the long files are being written or waiting.
        const FfmpegHangingOnLongFiles hanging_ffmpeg(dir.path());
        const fs::path out = dir / "out";
        Harness h;
        // Cancel is open only while a run goes on, so it is checked before the start, during the
        // run and right after it was pressed.
        QVERIFY(!h.gui.cancel_btn->isEnabled());
        h.select_files(inputs);
        h.choose_format("alac");
        h.answers->folder = QString::fromStdString(out.string());
        h.click("Browse");
        h.click("Convert");
        QVERIFY(h.gui.cancel_btn->isEnabled());
        // From here on one file is finished, and the other three cannot finish because their
        // ffmpeg only sleeps.
        QTRY_VERIFY_WITH_TIMEOUT(h.gui.log_text->toPlainText().contains("... OK"), 60000);
        // The log waits for the long files; the label says what is being converted, with the
        // bar's percent.
        QTRY_VERIFY_WITH_TIMEOUT(
            h.gui.progress_label->text().startsWith(
                QString::fromUtf8("1/4 (%1%) \u00b7 long1.wav").arg(h.gui.progress_bar->value())),
            60000);
        // Taken just before the cancel, to compare with the bar once the run has ended.
        const int bar_at_cancel = h.gui.progress_bar->value();
        if (by_key) {
            h.gui.activateWindow();
            // A window that is not active may not act on the key as a shortcut, so the test waits
            // until it is.
            QVERIFY(QTest::qWaitForWindowActive(&h.gui));
            QTest::keyClick(&h.gui, Qt::Key_Escape);
        } else {
            h.click("Cancel");
        }
        // Checked before any further waiting: the button must close at once, while the workers may
        // still be stopping.
        QVERIFY(!h.gui.cancel_btn->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 60000);
        QVERIFY(h.gui.convert_btn->isEnabled());
        // A cancelled run has a closing text of its own, different from the one after a full run.
        QCOMPARE(h.gui.progress_label->text(), QString("Conversion cancelled"));
        const QString log = h.gui.log_text->toPlainText();
        // Cancelled files are counted on a line of their own and do not add to the failures, so 1
        // success and 3 cancelled make up the 4 inputs.
        QVERIFY2(log.contains("Completed: Success=1, Failed=0, Skipped=0\n"
                              "Cancelled: 3 files not converted\n"),
                 qPrintable(log));
        for (const char* entry :
             {"[2/4] long1.wav \u2192 long1.m4a\n", "[3/4] long2.wav \u2192 long2.m4a\n",
              "[4/4] long3.wav \u2192 long3.m4a\n"}) {
            const auto at = log.indexOf(entry);
            QVERIFY2(at >= 0, entry);
            // Compares the place of the first outcome after the entry with the place of the first
            // CANCELLED after it. They are equal only when the file's own outcome is CANCELLED;
            // had it been OK, the first outcome would stand earlier in the log.
            QCOMPARE(log.indexOf("       ... ", at), log.indexOf("       ... CANCELLED\n", at));
        }
        // Neither filled up to 100 nor set back to 0 by the end of the run.
        QCOMPARE(h.gui.progress_bar->value(), bar_at_cancel);
        // The names of everything in the output folder are gathered, so a partial or temporary
        // file under any name would show up here.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(out))
            left.push_back(entry.path().filename().string());
        QCOMPARE(left, std::vector<std::string>{"short.m4a"});
        // The one file that is left must also be complete, with all the samples of its source.
        QCOMPARE(fixtures::decode_s32(out / "short.m4a"), fixtures::decode_s32(dir / "short.flac"));
    }

    // Closing while the long file is being written ends its child process and removes the
    // partial output: whatever is left in the output folder is complete.
    void closing_during_a_run_leaves_no_partial_output() {
        fixtures::TempDir dir;
        // The last argument is 60, against 0.2 for the short files elsewhere, which gives the
        // encoder far more to do.
        const fs::path long_wav =
            fixtures::make_wav(dir.path(), "long.wav", 48000, 2, fixtures::WavEncoding::pcm24, 60);
        const fs::path out = dir / "out";
        {
            Harness h;
            h.select_files({long_wav, make_input(dir.path(), "flac", "short.flac")});
            h.choose_format("alac");
            h.answers->folder = QString::fromStdString(out.string());
            h.click("Browse");
            h.click("Convert");
            // Convert must have started the run by the time the click returns, or the close below
            // would meet an idle window.
            QVERIFY(h.gui.is_converting);
            const fs::path partial = out / "long.m4a";
            QVERIFY(QTest::qWaitFor(
                [&] {
                    std::error_code ignored;
                    return fs::file_size(partial, ignored) > 0 || !h.gui.is_converting;
                },
                60000));
            // The window has to accept the close in the middle of a run. The end of the block then
            // destroys it, and only after that is the output folder looked at.
            QVERIFY(h.gui.close());
        }
        // Which files are left depends on how far the run came, so none is required; each one
        // found is held against its own source.
        for (const auto& entry : fs::directory_iterator(out)) {
            const std::string source =
                entry.path().stem() == "long" ? long_wav.string() : (dir / "short.flac").string();
            // A file cut off in the middle would decode to fewer samples than its source.
            QCOMPARE(fixtures::decode_s32(entry.path()).size(),
                     fixtures::decode_s32(source).size());
        }
    }
};

// Supplies main() with an application object for the widgets. The moc output is included below
// because a class with Q_OBJECT that is defined in a source file needs its generated code in the
// same file.
QTEST_MAIN(ConversionRunTest)
#include "conversion_run_test.moc"
