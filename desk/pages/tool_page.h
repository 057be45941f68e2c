// A child page of the Supplementary Tools page: filled with the skin's
// background colour, its texts in the skin's text colour, and F1 opens the
// help. Enter and Escape close nothing, as a page is no dialog.
#pragma once

#include <QWidget>

namespace care::desk {

class PageHost;

class CToolPage : public QWidget {
    Q_OBJECT

public:
    CToolPage(PageHost& host, QWidget* parent);

protected:
    PageHost& Host() const { return host_; }
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PageHost& host_;
};

}  // namespace care::desk
