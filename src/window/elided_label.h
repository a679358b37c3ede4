#pragma once

#include <QLabel>
#include <QString>

// A one-line label whose text is a head shown whole and a tail shortened in the middle ("…")
// to the label's width, as the width changes; it never widens the window.
class ElidedLabel : public QLabel {
  public:
    explicit ElidedLabel(QString text);

    void show_text(const QString& head, const QString& tail = {});

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fit();

    QString head_;
    QString tail_;
};
