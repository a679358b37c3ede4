#include "window_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

WindowDialogs native_dialogs() {
    WindowDialogs dialogs;
    dialogs.open_files = [](QWidget* parent) {
        return QFileDialog::getOpenFileNames(parent, QString(), QString(),
                                             "Audio Files (*.wav *.flac *.m4a);;"
                                             "WAV Files (*.wav);;"
                                             "FLAC Files (*.flac);;"
                                             "M4A Files (*.m4a);;"
                                             "All Files (*.*)");
    };
    dialogs.choose_folder = [](QWidget* parent) {
        return QFileDialog::getExistingDirectory(parent);
    };
    dialogs.warn = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text);
    };
    return dialogs;
}
