// The window remembers the user's choices between sessions; a first start has none and keeps
// the start-up state (every format open, WAV chosen, outputs next to their inputs).
#include <QByteArray>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>

#include "peldora_gui.h"

namespace {

// QSettings keys.
constexpr const char* kFormat = "output/format";
constexpr const char* kMode = "output/mode";
constexpr const char* kFolder = "output/folder";
constexpr const char* kFilesDialog = "dialogs/files_folder";
constexpr const char* kFolderDialog = "dialogs/folder_folder";
constexpr const char* kGeometry = "window/geometry";
constexpr const char* kExisting = "output/if_exists";
constexpr const char* kAllTags = "output/all_tags";
constexpr const char* kVerify = "output/verify";

}  // namespace

void PeldoraGUI::restore_settings() {
    const QSettings settings;
    const std::optional<FormatType> format =
        parse_format(settings.value(kFormat).toString().toStdString());
    for (const auto& [type, radio] : format_radios)
        if (format == type) radio->setChecked(true);
    output_path_entry->setText(settings.value(kFolder).toString());
    const QString mode = settings.value(kMode).toString();
    if (mode == "same" || mode == "specify")
        findChild<QRadioButton*>("mode_" + mode)->setChecked(true);
    const QString existing = settings.value(kExisting).toString();
    if (existing == "rename" || existing == "skip")
        findChild<QRadioButton*>("existing_" + existing)->setChecked(true);
    all_tags_check->setChecked(settings.value(kAllTags, false).toBool());
    verify_check->setChecked(settings.value(kVerify, false).toBool());
    files_dialog_folder = settings.value(kFilesDialog).toString();
    folder_dialog_folder = settings.value(kFolderDialog).toString();
    restoreGeometry(settings.value(kGeometry).toByteArray());
}

void PeldoraGUI::save_settings() const {
    QSettings settings;
    settings.setValue(kFormat, format_name(output_format));
    settings.setValue(kMode, QString::fromStdString(output_mode));
    settings.setValue(kFolder, output_path_var);
    settings.setValue(kExisting,
                      conversion_options.existing == ExistingOutput::skip ? "skip" : "rename");
    settings.setValue(kAllTags, conversion_options.all_tags);
    settings.setValue(kVerify, conversion_options.verify);
    settings.setValue(kFilesDialog, files_dialog_folder);
    settings.setValue(kFolderDialog, folder_dialog_folder);
    settings.setValue(kGeometry, saveGeometry());
}
