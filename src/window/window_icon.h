#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

// Where the program's resources may be, in order: the folder that holds the program (a build
// folder), then the data folder of an installed program (<prefix>/share/peldora).
QStringList resource_folders();

// The icon "peldora.ico" of the folder; a null icon when it is missing or cannot be read.
QIcon load_window_icon(const QString& folder);
