#pragma once

#include <string>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// Paths cross between Qt and the engine in the file system's own encoding.
inline std::string to_path_text(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

inline QString from_path_text(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// The program's arguments after its own name (the toolkit has taken out its options) as absolute
// path texts: "peldora FILE..." and the desktop's "Open with" give files relative to where the
// program was started.
inline std::vector<std::string> paths_from_arguments(const QStringList& arguments) {
    std::vector<std::string> paths;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        paths.push_back(to_path_text(QFileInfo(arguments[i]).absoluteFilePath()));
    return paths;
}
