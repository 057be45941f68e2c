// One device-log page of the SMART and log dialog: a description line and
// the rows of one log (a Device Statistics page, the self-test log or the
// SCT temperature history) in a copyable list.
#pragma once


#include <array>
#include <cstdint>

#include "desk/decode/log_fields.h"
#include "desk/views/smart_list_ctrl.h"
#include "desk/views/view_dialog.h"

class QLabel;

namespace care::desk {

class PageHost;

class CLogGenDlg : public CViewDialog {
    Q_OBJECT

public:
    // A page of `kind` whose description line reads `description`; its copy
    // starts with `copyHeader`.
    CLogGenDlg(PageHost& host, LogPageKind kind, const QString& description, const QString& copyHeader,
               QWidget* parent);

    // Fills the list from the log page and marks the page as having data.
    void SetLogData(const std::array<uint8_t, kLogPageBytes>& page);

    bool HasData() const { return hasData_; }
    LogPageKind Kind() const { return kind_; }
    CSmartListCtrl& List() { return *list_; }
    QString Label() const;
    QString Description() const;

private:
    PageHost& host_;
    LogPageKind kind_;
    bool hasData_ = false;
    QLabel* label_;
    QLabel* description_;
    CSmartListCtrl* list_;
};

}  // namespace care::desk
