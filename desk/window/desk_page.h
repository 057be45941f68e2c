// A page of the main window: a child in the page rectangle, painted with
// the page background. Pages that are not built yet stay empty pages.
#pragma once

#include <QWidget>

namespace care::desk {

struct SkinImage;

class DeskPage : public QWidget {
    Q_OBJECT

public:
    DeskPage(const SkinImage* background, QWidget* parent);
    // Runs when the user leaves the page with a function button.
    virtual void OnLeave() {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const SkinImage* background_;
};

}  // namespace care::desk
