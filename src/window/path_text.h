#pragma once

#include <string>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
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
// program was started. Nothing else is changed: "link/../b.wav" is opened as the system resolves
// it, after the link, not as "b.wav" beside the link.
inline std::vector<std::string> paths_from_arguments(const QStringList& arguments) {
    std::vector<std::string> paths;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& path = arguments[i];
        paths.push_back(
            to_path_text(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + "/" + path));
    }
    return paths;
}

// The folder typed into "Specify:" as the user means it: "~" and "~/music" start at the home
// folder, and a relative folder is taken below it, since a desktop program's working folder is
// nothing the user chose.
inline QString typed_output_folder(const QString& typed) {
    if (typed == "~") return QDir::homePath();
    if (typed.startsWith("~/")) return QDir::homePath() + typed.mid(1);
    if (QDir::isAbsolutePath(typed)) return typed;
    return QDir::homePath() + "/" + typed;
}
