#pragma once

// A window whose dialogs are answered by the test, and the small look-ups the tests share.

#include <memory>
#include <string>
#include <utility>

#include <QAbstractButton>
#include <QList>
#include <QListWidget>
#include <QPair>
#include <QRadioButton>
#include <QSettings>
#include <QStringList>
#include <QtTest>

#include "peldora_gui.h"
#include "support/fixtures.h"
#include "tools/tool_runner.h"

namespace fs = std::filesystem;

// What the dialogs answer next, and every warning box shown so far (title, text).
struct DialogAnswers {
    QStringList files;
    QString folder;
    QList<QPair<QString, QString>> warnings;
    QStringList start_folders;  // where each dialog opened
};

inline WindowDialogs answered_by(const std::shared_ptr<DialogAnswers>& answers) {
    WindowDialogs dialogs;
    dialogs.open_files = [answers](QWidget*, const QString& start) {
        answers->start_folders.append(start);
        return answers->files;
    };
    dialogs.choose_folder = [answers](QWidget*, const QString& start) {
        answers->start_folders.append(start);
        return answers->folder;
    };
    dialogs.warn = [answers](QWidget*, const QString& title, const QString& text) {
        answers->warnings.append({title, text});
    };
    return dialogs;
}

// Every window of a test keeps its settings in a folder of the test's own, never the user's;
// a window starts as on a first start unless it is to see what an earlier one saved.
struct TestSettings {
    explicit TestSettings(bool keep) {
        static const fixtures::TempDir folder;
        QCoreApplication::setOrganizationName("Peldora");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(folder.path().string()));
        if (!keep) QSettings().clear();
    }
};

struct Harness {
    TestSettings settings;
    std::shared_ptr<DialogAnswers> answers = std::make_shared<DialogAnswers>();
    PeldoraGUI gui{answered_by(answers)};

    // Shown, so that clicks land on laid-out controls as they would for a person.
    explicit Harness(bool keep_settings = false) : settings(keep_settings) { gui.show(); }

    // The button or radio button with this text; fails the test when there is none.
    QAbstractButton* button(const QString& text) {
        for (auto* candidate : gui.findChildren<QAbstractButton*>())
            if (candidate->text() == text) return candidate;
        qWarning() << "no button" << text;
        return nullptr;
    }
    void click(const QString& text) {
        QAbstractButton* target = button(text);
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton);
    }
    QRadioButton* format_radio(const QString& format) {
        for (const auto& [type, radio] : gui.format_radios)
            if (format_name(type) == format) return radio;
        return nullptr;
    }
    // Files added by dialog or drop are inspected away from the window thread; this waits for
    // their rows.
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!gui.is_inspecting(), 30000); }
    void choose_format(const QString& format) {
        QTest::mouseClick(format_radio(format), Qt::LeftButton);
    }
    QStringList enabled_formats() {
        QStringList names;
        for (const auto& [type, radio] : gui.format_radios)
            if (radio->isEnabled()) names << format_name(type);
        return names;
    }
    // Adds files as a person would: "Select Files" with the dialog answering these paths.
    void select_files(const QList<fs::path>& paths) {
        answers->files.clear();
        for (const auto& path : paths) answers->files << QString::fromStdString(path.string());
        click("Select Files");
        settle();
    }
    QStringList rows() {
        QStringList texts;
        for (int row = 0; row < gui.file_listbox->count(); ++row)
            texts << gui.file_listbox->item(row)->text();
        return texts;
    }
};

// An input file of a kind: "wav24" (48 kHz, 24-bit WAV), "cd" (44.1 kHz, 16-bit WAV), "flac"
// (48 kHz, 24-bit), "alac" (48 kHz, 24-bit in M4A), "aac" (M4A holding AAC), "junk" (bytes).
inline fs::path make_input(const fs::path& folder, const std::string& kind,
                           const std::string& name) {
    using fixtures::WavEncoding;
    if (kind == "cd") return fixtures::make_wav(folder, name, 44100, 2, WavEncoding::pcm16);
    if (kind == "wav24") return fixtures::make_wav(folder, name, 48000, 2, WavEncoding::pcm24);
    if (kind == "junk") {
        fixtures::write_bytes(folder / name, "not audio at all");
        return folder / name;
    }
    const fs::path source =
        fixtures::make_wav(folder, name + ".source.wav", 48000, 2, WavEncoding::pcm24);
    if (kind == "flac")
        fixtures::make_flac(source, folder / name);
    else if (kind == "alac")
        fixtures::make_alac(source, folder / name);
    else
        fixtures::run_command({"ffmpeg", "-v", "error", "-y", "-i", tool_path_arg(source.string()),
                               "-c:a", "aac", tool_path_arg((folder / name).string())});
    fs::remove(source);
    return folder / name;
}
