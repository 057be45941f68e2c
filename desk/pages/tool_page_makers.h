// Makers of the three child pages of the Supplementary Tools page, in the
// form its maker table takes them.
#pragma once

class QWidget;

namespace care::desk {

class PageHost;

QWidget* MakeBootUsbToolPage(PageHost& host, QWidget* parent);
QWidget* MakeIsoToolPage(PageHost& host, QWidget* parent);
QWidget* MakeRestoreToolPage(PageHost& host, QWidget* parent);

}  // namespace care::desk
