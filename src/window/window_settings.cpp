// The window remembers only what changes nothing a run does: its size and the folders its
// dialogs showed last. Every start begins as described (WAV, outputs next to their inputs,
// every check box off), so a conversion never depends on a choice made in an earlier session.
#include <QByteArray>
#include <QSettings>

#include "peldora_gui.h"

namespace {

// QSettings keys.
constexpr const char* kFilesDialog = "dialogs/files_folder";
constexpr const char* kFolderDialog = "dialogs/folder_folder";
constexpr const char* kGeometry = "window/geometry";

}  // namespace

void PeldoraGUI::restore_settings() {
    const QSettings settings;
    files_dialog_folder = settings.value(kFilesDialog).toString();
    folder_dialog_folder = settings.value(kFolderDialog).toString();
    restoreGeometry(settings.value(kGeometry).toByteArray());
}

void PeldoraGUI::save_settings() const {
    QSettings settings;
    settings.setValue(kFilesDialog, files_dialog_folder);
    settings.setValue(kFolderDialog, folder_dialog_folder);
    settings.setValue(kGeometry, saveGeometry());
}
