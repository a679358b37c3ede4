// peldora: the desktop window. The engine converts; the window collects the list and shows the run.
#include <QApplication>

#include "peldora_gui.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    PeldoraGUI window;
    window.show();
    return app.exec();
}
