// peldora: the desktop window. The engine converts; the window collects the list and shows the run.
#include <QApplication>

#include "path_text.h"
#include "peldora_gui.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // What the window keeps between sessions (its geometry, its dialogs' folders) lives in
    // ~/.config/Peldora/Peldora.conf.
    QCoreApplication::setOrganizationName("Peldora");
    QCoreApplication::setApplicationName("Peldora");
    PeldoraGUI window;
    window.show();
    // Files and folders named on the command line enter the list as a drop would.
    window.on_drop(paths_from_arguments(QCoreApplication::arguments()));
    return app.exec();
}
