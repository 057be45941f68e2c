// The Support Features 1 list of the drive information tab: two of its rows
// carry a tooltip that spells out a short entry, row 4 the TCG Opal
// version, row 6 the IEEE 1667 silos the drive offers.
#pragma once

#include <QString>
#include <QTreeWidget>

#include "desk/shell/string_table.h"
#include "common/drive_info.h"

namespace care::desk {

class CToolListCtrl : public QTreeWidget {
    Q_OBJECT

public:
    explicit CToolListCtrl(const StringTable& strings, QWidget* parent = nullptr);
    // The drive the rows stand for; none means no tooltips. The record
    // outlives the list or is replaced before it goes.
    void SetDrive(const _DRIVE_INFO* drive) { drive_ = drive; }

    // The tooltip of `row`; empty when the row has none for this drive.
    QString TipText(int row) const;

protected:
    bool viewportEvent(QEvent* event) override;

private:
    const StringTable& strings_;
    const _DRIVE_INFO* drive_ = nullptr;
};

}  // namespace care::desk
