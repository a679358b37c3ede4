#pragma once

#include <QIcon>
#include <QString>

// The folder that holds the program and its resources.
QString resource_folder();

// The icon "peldora.ico" of the folder; a null icon when it is missing or cannot be read.
QIcon load_window_icon(const QString& folder);
