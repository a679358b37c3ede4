#include "window_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

WindowDialogs native_dialogs() {
    WindowDialogs dialogs;
    dialogs.open_files = [](QWidget* parent, const QString& start_folder) {
        return QFileDialog::getOpenFileNames(parent, QString(), start_folder,
                                             "Audio Files (*.wav *.flac *.m4a);;"
                                             "WAV Files (*.wav);;"
                                             "FLAC Files (*.flac);;"
                                             "M4A Files (*.m4a);;"
                                             "All Files (*.*)");
    };
    dialogs.choose_folder = [](QWidget* parent, const QString& start_folder) {
        return QFileDialog::getExistingDirectory(parent, QString(), start_folder);
    };
    dialogs.warn = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text);
    };
    return dialogs;
}
