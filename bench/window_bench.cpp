// Adds every M4A file of a folder to the window by a drop and reports how long the window
// thread was ever kept from its events (a 1 ms timer measures the gaps) and when the list was
// complete.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "peldora_gui.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_bench FOLDER\n");
        return 2;
    }
    QApplication app(argc, argv);
    std::size_t expected = 0;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        expected += entry.path().extension() == ".m4a";

    PeldoraGUI gui;
    gui.show();
    QElapsedTimer clock;
    qint64 last_tick = 0;
    qint64 longest_gap = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest_gap = std::max(longest_gap, now - last_tick);
        last_tick = now;
    });
    QObject::connect(&gui, &PeldoraGUI::inspection_finished, [&] {
        const qint64 total = clock.elapsed();
        std::printf(
            "  %zu M4A files dropped: list complete after %lld ms, %zu rows; longest "
            "gap between window events %lld ms (goal: under 100 ms)\n",
            expected, static_cast<long long>(total), gui.file_list.size(),
            static_cast<long long>(longest_gap));
        app.quit();
    });
    QTimer::singleShot(200, [&] {
        clock.start();
        ticker.start();
        gui.on_drop({argv[1]});
    });
    return app.exec();
}
