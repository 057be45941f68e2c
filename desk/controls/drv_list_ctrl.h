// The drive list of the Secure Erase page: its tooltip tells why a
// security-locked drive needs care.
#pragma once

#include <optional>
#include <string>

#include "desk/controls/choice_list.h"
#include "desk/shell/string_table.h"
#include "desk/shell/drive_info_ex.h"

namespace care::desk {

// The tooltip of row `row` of a list filled from `drives`; nothing when the
// row is no drive or the drive is not locked.
std::optional<std::string> LockedDriveTip(const DriveArray& drives, int row, const StringTable& strings);

class CDrvListCtrl : public ChoiceList {
    Q_OBJECT

public:
    explicit CDrvListCtrl(QWidget* parent = nullptr);
    // The array the rows stand for and the strings of the tip; both outlive the list.
    void SetDrives(const DriveArray* drives, const StringTable* strings);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    const DriveArray* drives_ = nullptr;
    const StringTable* strings_ = nullptr;
};

}  // namespace care::desk
