#include "window_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QStringList resource_folders() {
    const QDir program(QCoreApplication::applicationDirPath());
    return {program.path(), QDir::cleanPath(program.filePath(PELDORA_DATA_FROM_PROGRAM))};
}

QIcon load_window_icon(const QString& folder) {
    const QString path = QDir(folder).filePath("peldora.ico");
    if (!QFileInfo(path).isFile()) return {};
    QIcon icon(path);
    // A file the image reader cannot decode gives an icon without any size.
    return icon.availableSizes().isEmpty() ? QIcon() : icon;
}
