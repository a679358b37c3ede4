// A folder tree converted to ALAC into an output folder, through the widgets, again and again:
// "Include subfolders", "Select Folder", ALAC, "Specify:", Convert. Files of one length finish on
// every worker at the same moment, so their outputs are tagged at once. Each repetition is a
// program of its own, since a process's first tag writes are the ones that once crashed it.
//
// PELDORA_STRESS_ROUNDS sets how many programs run, three at a time (a few hundred for a stress
// run; a short run by default).

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>

#include "gui_harness.h"

namespace {

constexpr int kAtOnce = 3;

int rounds() {
    const QByteArray text = qgetenv("PELDORA_STRESS_ROUNDS");
    return text.isEmpty() ? 3 : std::max(1, text.toInt());
}

// Names in either case, two below the folder, as a library has them.
const std::vector<std::pair<std::string, std::string>> kTree = {
    {"cd", "Intro.WAV"}, {"wav24", "b.wav"},      {"flac", "C.Flac"},
    {"flac", "d.FLAC"},  {"wav24", "Live/E.Wav"}, {"flac", "Live/Encore/f.flac"},
    {"cd", "g.wav"},     {"flac", "H.flac"},
};

}  // namespace

class FolderTreeStressTest : public QObject {
    Q_OBJECT

  private slots:
    void folder_tree_to_alac_in_an_output_folder() {
        fixtures::TempDir dir;
        const fs::path music = dir / "music";
        for (const auto& [kind, name] : kTree) {
            const fs::path path = music / name;
            fs::create_directories(path.parent_path());
            make_input(path.parent_path(), kind, path.filename().string());
        }
        Harness h;
        h.click("Include subfolders");
        h.answers->folder = QString::fromStdString(music.string());
        h.click("Select Folder");
        h.settle();
        QCOMPARE(h.rows().size(), qsizetype(kTree.size()));
        h.choose_format("alac");
        h.gui.output_path_entry->setText(QString::fromStdString((dir / "out").string()));
        h.click("Specify:");
        h.click("Convert");
        QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 120000);
        const QString log = h.gui.log_text->toPlainText();
        QVERIFY2(log.contains(QString("Success=%1, Failed=0, Skipped=0").arg(kTree.size())),
                 qPrintable(log));
        for (const auto& [kind, name] : kTree) {
            const fs::path output = (dir / "out" / name).replace_extension(".m4a");
            QVERIFY2(fs::is_regular_file(output), output.c_str());
        }
    }

    // The case above, each time in a program of its own, several at once; a row for each batch,
    // so that a long stress run reports as it goes.
    void folder_tree_to_alac_in_fresh_programs_data() {
        QTest::addColumn<int>("programs");
        const int total = rounds();
        for (int first = 0; first < total; first += kAtOnce) {
            const int programs = std::min(kAtOnce, total - first);
            QTest::addRow("programs %d to %d", first + 1, first + programs) << programs;
        }
    }
    void folder_tree_to_alac_in_fresh_programs() {
        QFETCH(int, programs);
        std::vector<std::unique_ptr<QProcess>> running;
        for (int i = 0; i < programs; ++i) {
            auto program = std::make_unique<QProcess>();
            program->setProcessChannelMode(QProcess::MergedChannels);
            program->start(QCoreApplication::applicationFilePath(),
                           {"folder_tree_to_alac_in_an_output_folder"});
            running.push_back(std::move(program));
        }
        QStringList failures;
        for (const auto& program : running) {
            QVERIFY(program->waitForFinished(240000));
            if (program->exitStatus() != QProcess::NormalExit || program->exitCode() != 0)
                failures << QString::fromLocal8Bit(program->readAll()).right(3000);
        }
        QVERIFY2(failures.isEmpty(), qPrintable(QString("%1 of %2 programs failed or crashed:\n%3")
                                                    .arg(failures.size())
                                                    .arg(programs)
                                                    .arg(failures.join("\n---\n"))));
    }
};

QTEST_MAIN(FolderTreeStressTest)
#include "folder_tree_stress_test.moc"
