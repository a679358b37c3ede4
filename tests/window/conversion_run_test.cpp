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
#include "gui_harness.h"
#include "support/mutagen.h"

namespace {

const QString kRule(50, '=');

ProgressMessage progress(int current, int total, const std::string& name) {
    ConversionResult result;
    result.input_file = name;
    result.output_file = name;
    result.output_format = FormatType::wav;
    result.status = ConversionStatus::ok;
    return {ProgressMessage::Type::progress, current, total, result, {}, 0};
}

}  // namespace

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
        QTest::newRow("no files, no folder") << false << "specify"
                                             << ""
                                             << "No files selected";
        QTest::newRow("no folder") << true << "specify"
                                   << ""
                                   << "Please specify an output folder";
        QTest::newRow("folder cannot be created")
            << true << "specify"
            << "blocker/out"
            << "Cannot create the output folder\n{}/blocker/out\n" +
                   QString::fromStdString(
                       std::make_error_code(std::errc::not_a_directory).message());
    }
    void convert_warns_and_changes_nothing() {
        QFETCH(bool, with_file);
        QFETCH(QString, mode);
        QFETCH(QString, folder);
        QFETCH(QString, warning);
        fixtures::TempDir dir;
        const QString base = QString::fromStdString(dir.path().string());
        fixtures::write_bytes(dir / "blocker", "a file where a folder would go");
        Harness h;
        if (with_file) h.select_files({make_input(dir.path(), "flac", "a.flac")});
        h.click(mode == "same" ? "Same as input" : "Specify:");
        if (!folder.isEmpty()) h.gui.output_path_entry->setText(base + "/" + folder);
        h.gui.log_message("an earlier run");
        h.answers->warnings.clear();  // the start-up warning of a build without some components

        h.click("Convert");
        QCOMPARE(h.answers->warnings.size(), 1);
        QCOMPARE(h.answers->warnings[0].first, QString("Warning"));
        QCOMPARE(h.answers->warnings[0].second, QString(warning).replace("{}", base));
        QCOMPARE(h.gui.log_text->toPlainText(), QString("an earlier run\n"));
        QCOMPARE(h.gui.progress_label->text(), QString("Ready"));
        QVERIFY(!h.gui.is_converting);
        QVERIFY(h.gui.convert_btn->isEnabled());
    }

    void progress_label_shows_position_and_percentage_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("label");
        QTest::newRow("1/3") << 1 << 3 << "1/3 (33%)";
        QTest::newRow("2/3") << 2 << 3 << "2/3 (67%)";
        QTest::newRow("3/3") << 3 << 3 << "3/3 (100%)";
        QTest::newRow("1/8 rounds the half down to even") << 1 << 8 << "1/8 (12%)";
        QTest::newRow("3/8 rounds the half up to even") << 3 << 8 << "3/8 (38%)";
    }
    void progress_label_shows_position_and_percentage() {
        QFETCH(int, current);
        QFETCH(int, total);
        QFETCH(QString, label);
        Harness h;
        h.gui.is_converting = true;
        h.gui.update_progress(progress(current, total, "a.wav"));
        QCOMPARE(h.gui.progress_label->text(), label);
        QVERIFY(h.gui.log_text->toPlainText().startsWith(
            QString("[%1/%2] a.wav \u2192 a.wav\n").arg(current).arg(total)));
        // The bar follows the run's share done, which weighs the files by their length.
        ProgressMessage advance;
        advance.type = ProgressMessage::Type::advance;
        advance.fraction = 0.25 * current / total;
        h.gui.update_progress(advance);
        QCOMPARE(h.gui.progress_var, 25.0 * current / total);
        QCOMPARE(h.gui.progress_bar->value(), static_cast<int>(25.0 * current / total));
        QVERIFY(h.gui.is_converting);
    }

    void log_is_read_only_and_shows_its_end() {
        Harness h;
        h.gui.show();
        QString expected;
        for (int i = 0; i < 200; ++i) {
            h.gui.log_message("line " + std::to_string(i));
            expected += QString("line %1\n").arg(i);
        }
        QCOMPARE(h.gui.log_text->toPlainText(), expected);
        QVERIFY(h.gui.log_text->isReadOnly());
        QScrollBar* bar = h.gui.log_text->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    // One file skipped, one converted, one failing (not audio at all).
    void a_whole_run_logs_every_file_and_the_summary() {
        fixtures::TempDir dir;
        Harness h;
        h.select_files({make_input(dir.path(), "cd", "a.wav"),
                        make_input(dir.path(), "flac", "b.flac"),
                        make_input(dir.path(), "junk", "c.flac")});
        const fs::path out = dir / "out" / "nested";
        h.answers->folder = QString::fromStdString(out.string());
        h.click("Browse");
        QCOMPARE(h.enabled_formats(), QStringList({"wav", "flac", "alac", "cd_wav"}));

        h.click("Convert");
        QCOMPARE(h.gui.progress_label->text(), QString("Converting..."));
        QVERIFY(!h.gui.convert_btn->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 120000);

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
                                     "\n")
                                     .arg(kRule);
        QCOMPARE(h.gui.log_text->toPlainText(), expected);
        QCOMPARE(h.gui.progress_label->text(), QString("Conversion completed!"));
        QCOMPARE(h.gui.progress_var, 100.0);
        QCOMPARE(h.gui.progress_bar->value(), 100);
        QVERIFY(h.gui.convert_btn->isEnabled());
        QVERIFY(!fs::exists(out / "a.wav"));
        QVERIFY(!fs::exists(out / "c.wav"));
        QCOMPARE(fixtures::probe_stream(out / "b.wav", "sample_rate"), std::string("48000"));
        QVERIFY(fixtures::decode_s32(out / "b.wav") == fixtures::decode_s32(dir / "b.flac"));
    }

    // "Write ReplayGain" tags the outputs with their gains; a build without the tag library says
    // once, at the top of the log, that it writes none.
    void write_replaygain_tags_the_outputs() {
        fixtures::TempDir dir;
        Harness h;
        h.select_files({make_input(dir.path(), "flac", "a.flac")});
        const fs::path out = dir / "out";
        h.answers->folder = QString::fromStdString(out.string());
        h.click("Browse");
        h.click("Write ReplayGain");
        QVERIFY(h.gui.conversion_options.replaygain);
        h.click("Convert");
        QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 120000);
        const QString log = h.gui.log_text->toPlainText();
        QVERIFY(log.contains("... OK\n"));
        const QString no_tags = "ReplayGain tags not written: this build has no tag library";
        QCOMPARE(log.count(no_tags), TAGGER_AVAILABLE ? 0 : 1);
        if (!TAGGER_AVAILABLE) {
            QVERIFY(log.startsWith(no_tags));
            return;
        }
        const std::string tags = fixtures::command_output(
            fixtures::mutagen_tool({"dump-all", (out / "a.wav").string()}));
        QVERIFY2(tags.find("TXXX:REPLAYGAIN_TRACK_GAIN") != std::string::npos, tags.c_str());
        QVERIFY2(tags.find("TXXX:REPLAYGAIN_ALBUM_PEAK") != std::string::npos, tags.c_str());
    }

    // "Split album images": an image with a sheet shows its track count while the box is
    // ticked, and the run gives each track its entry; an image without a sheet stays whole.
    void split_album_images_lists_and_converts_tracks() {
        fixtures::TempDir dir;
        const fs::path image = make_input(dir.path(), "flac", "album.flac");
        const fs::path single = make_input(dir.path(), "flac", "single.flac");
        fixtures::write_bytes(dir / "album.cue",
                              "FILE \"album.flac\" WAVE\nTRACK 01 AUDIO\nTITLE \"One\"\n"
                              "INDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:20\n");
        Harness h;
        h.select_files({image, single});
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
        QCOMPARE(log.contains("Tracks not tagged: this build has no tag library"),
                 !TAGGER_AVAILABLE);
        h.click("Split album images");
        QCOMPARE(h.rows(), QStringList({"album.flac", "single.flac"}));
    }

    void the_run_converts_the_list_as_it_was_at_the_start() {
        fixtures::TempDir dir;
        Harness h;
        h.select_files(
            {make_input(dir.path(), "flac", "a.flac"), make_input(dir.path(), "flac", "b.flac")});
        h.click("Convert");
        h.click("Clear All");
        QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 120000);
        const QString log = h.gui.log_text->toPlainText();
        QVERIFY(log.contains("[1/2] a.flac \u2192 a.wav\n"));
        QVERIFY(log.contains("[2/2] b.flac \u2192 b.wav\n"));
        QVERIFY(h.gui.file_list.empty());
    }

    void cancel_stops_the_run_and_leaves_only_whole_files_data() {
        QTest::addColumn<bool>("by_key");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }

    // Cancel (or Escape) stops every worker: the files being written and the names reserved for
    // the rest are removed, finished files stay, each file not converted has its entry, the bar
    // stays where it was, and the summary says how many were not converted.
    void cancel_stops_the_run_and_leaves_only_whole_files() {
        QFETCH(bool, by_key);
        fixtures::TempDir dir;
        QList<fs::path> inputs = {make_input(dir.path(), "flac", "short.flac")};
        for (const char* name : {"long1.wav", "long2.wav", "long3.wav"})
            inputs << make_input(dir.path(), "wav24", name);
        // An ffmpeg that never finishes the long files, so Cancel surely comes while they are
        // being written or waiting.
        const fs::path tools = dir / "tools";
        fs::create_directory(tools);
        fixtures::write_bytes(tools / "ffmpeg",
                              "#!/bin/sh\ncase \"$*\" in *long*) exec sleep 60;; esac\n"
                              "exec /usr/bin/ffmpeg \"$@\"\n");
        fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(tools.string()) + ":" + path);
        const fs::path out = dir / "out";
        Harness h;
        QVERIFY(!h.gui.cancel_btn->isEnabled());
        h.select_files(inputs);
        h.choose_format("alac");
        h.answers->folder = QString::fromStdString(out.string());
        h.click("Browse");
        h.click("Convert");
        QVERIFY(h.gui.cancel_btn->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(h.gui.log_text->toPlainText().contains("... OK"), 60000);
        // The log waits for the long files; the label says what is being converted.
        QTRY_VERIFY_WITH_TIMEOUT(
            h.gui.progress_label->text().startsWith("1/4 (25%) \u00b7 long1.wav"), 60000);
        const int bar_at_cancel = h.gui.progress_bar->value();
        if (by_key) {
            h.gui.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&h.gui));
            QTest::keyClick(&h.gui, Qt::Key_Escape);
        } else {
            h.click("Cancel");
        }
        QVERIFY(!h.gui.cancel_btn->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 60000);
        qputenv("PATH", path);
        QVERIFY(h.gui.convert_btn->isEnabled());
        QCOMPARE(h.gui.progress_label->text(), QString("Conversion cancelled"));
        const QString log = h.gui.log_text->toPlainText();
        QVERIFY2(log.contains("Completed: Success=1, Failed=0, Skipped=0\n"
                              "Cancelled: 3 files not converted\n"),
                 qPrintable(log));
        for (const char* entry :
             {"[2/4] long1.wav \u2192 long1.m4a\n", "[3/4] long2.wav \u2192 long2.m4a\n",
              "[4/4] long3.wav \u2192 long3.m4a\n"}) {
            const auto at = log.indexOf(entry);
            QVERIFY2(at >= 0, entry);
            QCOMPARE(log.indexOf("       ... ", at), log.indexOf("       ... CANCELLED\n", at));
        }
        QCOMPARE(h.gui.progress_bar->value(), bar_at_cancel);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(out))
            left.push_back(entry.path().filename().string());
        QCOMPARE(left, std::vector<std::string>{"short.m4a"});
        QCOMPARE(fixtures::decode_s32(out / "short.m4a"), fixtures::decode_s32(dir / "short.flac"));
    }

    // Closing while the long file is being written ends its child process and removes the
    // partial output: whatever is left in the output folder is complete.
    void closing_during_a_run_leaves_no_partial_output() {
        fixtures::TempDir dir;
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
            QVERIFY(h.gui.is_converting);
            const fs::path partial = out / "long.m4a";
            QVERIFY(QTest::qWaitFor(
                [&] {
                    std::error_code ignored;
                    return fs::file_size(partial, ignored) > 0 || !h.gui.is_converting;
                },
                60000));
            QVERIFY(h.gui.close());
        }
        for (const auto& entry : fs::directory_iterator(out)) {
            const std::string source =
                entry.path().stem() == "long" ? long_wav.string() : (dir / "short.flac").string();
            QCOMPARE(fixtures::decode_s32(entry.path()).size(),
                     fixtures::decode_s32(source).size());
        }
    }
};

QTEST_MAIN(ConversionRunTest)
#include "conversion_run_test.moc"
