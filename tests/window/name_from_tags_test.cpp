// "Name from tags": off at every start and never remembered, the first listed file's name shown
// under the template as the run would plan it, a template that cannot name anything shown in red
// and refused by "Convert", and a run filing its outputs where the template says.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "gui_harness.h"

namespace {

constexpr const char* kLibrary = "{albumartist}/{album}/[{discnumber}-]{tracknumber:02} {title}";

}  // namespace

class NameFromTagsTest : public QObject {
    Q_OBJECT

  private slots:
    void is_off_at_every_start_and_never_remembered() {
        {
            Harness h;
            QVERIFY(!h.gui.name_from_tags_check->isChecked());
            QCOMPARE(h.gui.name_template_entry->text(), QString(kLibrary));
            QVERIFY(!h.gui.name_template_entry->isEnabled());
            QVERIFY(!h.gui.name_preview_label->isVisible());
            h.click("Name from tags");
            QVERIFY(h.gui.name_template_entry->isEnabled());
            QVERIFY(h.gui.name_preview_label->isVisible());
            h.gui.name_template_entry->setText("{artist}/{title}");
            h.gui.close();
        }
        Harness again(true);
        QVERIFY(!again.gui.name_from_tags_check->isChecked());
        QCOMPARE(again.gui.name_template_entry->text(), QString(kLibrary));
    }

    void shows_the_first_files_name_as_the_run_plans_it() {
        fixtures::TempDir dir;
        Harness h;
        h.click("Name from tags");
        QCOMPARE(h.gui.name_preview_label->text(),
                 QString("Preview: the first file's name shows here"));
        h.select_files(
            {make_input(dir.path(), "wav24", "b.wav"), make_input(dir.path(), "wav24", "a.wav")});
        const QString first = QString::fromStdString(fs::path(h.gui.file_list[0]).stem().string());
        // WAV inputs leave WAV closed: the choice moved on to FLAC, and the preview with it.
        QVERIFY(h.format_radio("flac")->isChecked());
        QCOMPARE(h.gui.name_preview_label->text(),
                 "Preview: Unknown Artist/Unknown Album/" + first + ".flac");
        h.choose_format("alac");
        h.gui.name_template_entry->setText("{album}/[{discnumber}-]{stem}");
        QCOMPARE(h.gui.name_preview_label->text(), "Preview: Unknown Album/" + first + ".m4a");
        QVERIFY(!h.gui.name_preview_label->styleSheet().contains("red"));
        // Nothing is created for the preview.
        QCOMPARE(fixtures::names_in(dir.path()), (std::vector<std::string>{"a.wav", "b.wav"}));
    }

    void refuses_a_bad_template_in_red_and_at_convert() {
        fixtures::TempDir dir;
        Harness h;
        h.select_files({make_input(dir.path(), "wav24", "a.wav")});
        h.click("Name from tags");
        h.gui.name_template_entry->setText("{band}/{title}");
        QVERIFY(h.gui.name_preview_label->styleSheet().contains("red"));
        QVERIFY(h.gui.name_preview_label->toolTip().startsWith(
            "Template: unknown field {band} (the fields: artist,"));
        // A build without some components has warned of them at start.
        h.answers->warnings.clear();
        h.click("Convert");
        QVERIFY(!h.gui.is_converting);
        QCOMPARE(h.answers->warnings.size(), 1);
        QCOMPARE(h.answers->warnings[0].first, QString("Warning"));
        QVERIFY(h.answers->warnings[0].second.startsWith(
            "The name template cannot be used: unknown field {band}"));
        QCOMPARE(fixtures::names_in(dir.path()), std::vector<std::string>{"a.wav"});
        // Unticked, the template is not used and the run starts.
        h.click("Name from tags");
        h.choose_format("flac");
        h.click("Convert");
        QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 120000);
        QCOMPARE(fixtures::names_in(dir.path()), (std::vector<std::string>{"a.flac", "a.wav"}));
    }

    void a_run_files_outputs_where_the_template_says() {
        fixtures::TempDir dir;
        Harness h;
        h.select_files({make_input(dir.path(), "wav24", "a.wav")});
        h.choose_format("flac");
        h.click("Name from tags");
        h.gui.name_template_entry->setText("{album}/{artist} - {stem}");
        h.click("Convert");
        QTRY_VERIFY_WITH_TIMEOUT(!h.gui.is_converting, 120000);
        QVERIFY(h.gui.log_text->toPlainText().startsWith(
            "[1/1] a.wav \u2192 Unknown Album/Unknown Artist - a.flac\n"));
        QVERIFY(fs::is_regular_file(dir / "Unknown Album" / "Unknown Artist - a.flac"));
    }
};

QTEST_MAIN(NameFromTagsTest)
#include "name_from_tags_test.moc"
