// Adds every M4A file of a folder to the window by a drop and reports how long the window
// thread was ever kept from its events (a 1 ms timer measures the gaps) and when the list was
// complete; then how long Remove takes for the first half of the rows, and for all the rows left.
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QListWidget>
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
        // As a person selects: a block by Shift+click, then everything by Ctrl+A.
        const auto timed_remove = [&](int rows) {
            QListWidget& list = *gui.file_listbox;
            list.selectionModel()->select(
                QItemSelection(list.model()->index(0, 0), list.model()->index(rows - 1, 0)),
                QItemSelectionModel::Select);
            QElapsedTimer removing;
            removing.start();
            gui.remove_selected();
            return static_cast<long long>(removing.elapsed());
        };
        const int half = static_cast<int>(expected / 2);
        const long long first_half = timed_remove(half);
        const long long rest = timed_remove(gui.file_listbox->count());
        std::printf("  Remove: the first %d rows %lld ms, then the %zu rows left %lld ms\n", half,
                    first_half, expected - expected / 2, rest);
        app.quit();
    });
    QTimer::singleShot(200, [&] {
        clock.start();
        ticker.start();
        gui.on_drop({argv[1]});
    });
    return app.exec();
}
