/*
 * Keeps head and tail apart from the shown text, so that each new text or width shortens the tail
 * afresh from its full form.
 */
#include "elided_label.h"

#include <algorithm>
#include <utility>

#include <QFontMetrics>
#include <QResizeEvent>

ElidedLabel::ElidedLabel(QString text) : head_(std::move(text)) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fit();
}

void ElidedLabel::show_text(const QString& head, const QString& tail) {
    head_ = head;
    tail_ = tail;
    fit();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void ElidedLabel::fit() {
    if (tail_.isEmpty()) {
        setText(head_);
        return;
    }
    const QFontMetrics metrics = fontMetrics();
    const int room = contentsRect().width() - metrics.horizontalAdvance(head_);
    // A head wider than the label leaves the tail no width: 80 - 100 counts as 0.
    setText(head_ + metrics.elidedText(tail_, Qt::ElideMiddle, std::max(0, room)));
}
