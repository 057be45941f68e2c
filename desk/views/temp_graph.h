// The temperature history graph of the Temperature Log: the drive's SCT
// temperature history as a curve over a grid in the chosen unit, with the
// drive's four temperature limits as dotted lines and the age of the
// samples along the time axis.
#pragma once

#include <QColor>
#include <QWidget>

#include "desk/decode/temp_graph_points.h"

namespace care::desk {

class CTempGraph : public QWidget {
    Q_OBJECT

public:
    explicit CTempGraph(QWidget* parent = nullptr);

    // A 512-byte history table, or none when the drive could not be read;
    // `unit` is the unit setting (1 Fahrenheit). Redraws.
    void SetHistory(const uint8_t* table, int unit);

    // Draws the whole graph into `image` (its size is the client area).
    void Render(QImage& image) const;

    const TempHistory& History() const { return history_; }
    bool Fahrenheit() const { return fahrenheit_; }
    QColor WarningColour() const { return warning_; }
    QColor CautionColour() const { return caution_; }
    QColor NormalColour() const { return normal_; }
    static QColor GridColour() { return QColor(160, 160, 160); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor warning_, caution_, normal_;
    TempHistory history_;
    bool fahrenheit_ = false;
};

}  // namespace care::desk
