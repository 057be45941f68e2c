// Answers the modal windows and menus a test's presses open, each from
// inside the event loop that shows it, and notes in order what showed and
// what was answered, beside the test's own notes.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace care::desk::test {

class ModalAnswerer : public QObject {
public:
    ModalAnswerer() { qApp->installEventFilter(this); }
    ~ModalAnswerer() override { qApp->removeEventFilter(this); }

    // Closes a window once it shows: a dialog is rejected, a menu closed.
    static void Dismiss(QWidget& window) {
        if (auto* dialog = qobject_cast<QDialog*>(&window)) dialog->reject();
        else window.close();
    }

    // What is done with each window that shows.
    std::function<void(QWidget&)> answer = Dismiss;
    // "shown <class>", "answered <class>" and the test's notes.
    std::vector<std::string> log;
    int answered = 0;

    void Note(const std::string& what) { log.push_back(what); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || !(window->isModal() || window->windowType() == Qt::Popup)) return false;
        const std::string name = window->metaObject()->className();
        log.push_back("shown " + name);
        // Queued: it runs inside the loop that shows the window.
        QMetaObject::invokeMethod(
            this,
            [this, name, shown = QPointer<QWidget>(window)] {
                if (!shown) return;
                log.push_back("answered " + name);
                ++answered;
                answer(*shown);
            },
            Qt::QueuedConnection);
        return false;
    }
};

}  // namespace care::desk::test
