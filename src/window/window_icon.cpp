#include "window_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString resource_folder() {
    return QCoreApplication::applicationDirPath();
}

QIcon load_window_icon(const QString& folder) {
    const QString path = QDir(folder).filePath("peldora.ico");
    if (!QFileInfo(path).isFile()) return {};
    QIcon icon(path);
    // A file the image reader cannot decode gives an icon without any size.
    return icon.availableSizes().isEmpty() ? QIcon() : icon;
}
