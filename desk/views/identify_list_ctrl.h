// The IDENTIFY table of a drive: word, bit, description and value, word
// rows shaded; Ctrl+C copies the selected rows under the drive's model,
// serial and firmware lines, Ctrl+A selects all.
#pragma once

#include "desk/views/copy_list_ctrl.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace care::desk {

inline constexpr int kIdentifyColumns = 4;

class CIdentifyDeviceListCtrl : public CCopyListCtrl {
    Q_OBJECT

public:
    explicit CIdentifyDeviceListCtrl(QWidget* parent = nullptr);

    // Creates the columns once, with these titles.
    void SetupColumns(const std::array<QString, kIdentifyColumns>& titles);
    // The 429 rows of `identify`, each description from `text`.
    void Fill(const std::array<uint8_t, 512>& identify, const std::function<std::string(uint32_t)>& text);
    void SetHeader(const QString& header) { header_ = header; }

    // Nothing without a selection.
    QString CopyText() const override;

private:
    bool columns_ = false;
    QString header_;
};

}  // namespace care::desk
