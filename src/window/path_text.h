#pragma once

#include <string>

#include <QByteArray>
#include <QFile>
#include <QString>

// Paths cross between Qt and the engine in the file system's own encoding.
inline std::string to_path_text(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

inline QString from_path_text(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}
