#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class QWidget;

// Everything the window asks the user or tells them in a box. The program uses the toolkit's
// dialogs; tests put their own answers in.
struct WindowDialogs {
    // Several files, the dialog opening in start_folder; empty when cancelled.
    std::function<QStringList(QWidget* parent, const QString& start_folder)> open_files;
    // One folder, the dialog opening in start_folder; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& start_folder)> choose_folder;
    // A modal warning box.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;
};

WindowDialogs native_dialogs();

// The file dialog's filters: "Audio Files (*.wav *.flac *.m4a);;WAV Files (*.wav);;...;;All Files
// (*.*)", every accepted extension together, then each on its own.
QString audio_file_filters();
