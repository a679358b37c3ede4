/*
 * Supplies the window's native dialogs as plain callables around Qt's static dialog functions,
 * which block until the user answers. The file dialog's filter text is built from the extension
 * table again each time that dialog opens.
 */
#include "window_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "common/container.h"

QString audio_file_filters() {
    QStringList patterns;
    QStringList filters;
    for (const ContainerExtension& entry : kContainerExtensions) {
        // The length goes along with the pointer, so nothing depends on a null byte after the
        // text.
        const QString extension = QString::fromLatin1(
            entry.extension.data(), static_cast<qsizetype>(entry.extension.size()));
        patterns << "*" + extension;
        filters << extension.mid(1).toUpper() + " Files (*" + extension + ")";
    }
    // Prepended after the loop, once patterns holds every extension; ";;" is what Qt splits
    // filters at.
    filters.prepend("Audio Files (" + patterns.join(' ') + ")");
    filters << "All Files (*.*)";
    return filters.join(";;");
}

WindowDialogs native_dialogs() {
    WindowDialogs dialogs;
    dialogs.open_files = [](QWidget* parent, const QString& start_folder) {
        return QFileDialog::getOpenFileNames(parent, QString(), start_folder, audio_file_filters());
    };
    dialogs.choose_folder = [](QWidget* parent, const QString& start_folder) {
        return QFileDialog::getExistingDirectory(parent, QString(), start_folder);
    };
    dialogs.warn = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text);
    };
    return dialogs;
}
