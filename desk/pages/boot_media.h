// What the bootable media pages share: where the boot images live and which
// addresses offer them, fetching a missing image (the update list names
// the module for this program version and its SHA-256; the download goes to
// a temporary name and becomes the image only once it matches), and the
// wait for a rewritten stick's volume.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

class QWidget;

namespace care::desk {

class CAppDlg;
class CUpdateDlg;
class PageHost;

enum class BootImageKind { Usb, Iso };

// Where the images are and where they come from: the program's folder and
// [App] LinuxDownloadURL / UpdateURL by default.
struct BootMediaSource {
    std::filesystem::path folder;
    std::string downloadUrl;
    std::string updateUrl;
    static BootMediaSource FromSettings();
};

// The program's major and minor version into `major`/`minor` and the
// image's path ([App] LinuxUsbFileName or LinuxIsoFileName in `folder`) into
// `path`. 1 when the version was read; both stay 0 otherwise.
int GetBootImagePath(int& major, int& minor, std::filesystem::path& path, BootImageKind kind,
                     const std::filesystem::path& folder);

// How the fetch shows its dialogs; tests answer them without a window.
struct BootImageDialogs {
    std::function<int(CUpdateDlg&)> runDownload;
    std::function<int(CAppDlg&)> runNotice;
};

// Makes sure the image is present: 1 with `path` set when it is (also after
// a checked download, which the service then stamps), 0 when the user
// declined or it could not be had (the user was told why). Runs on the UI
// thread; the update lists are fetched off it.
int FetchBootImage(PageHost& host, QWidget* parent, const BootMediaSource& source, BootImageKind kind,
                   const BootImageDialogs& dialogs, std::filesystem::path& path);

// Waits until the volume of the lowest letter in `mask` answers again, at
// most 200 tries 100 ms apart; returns at once for an empty mask.
bool WaitForVolumeReady(uint32_t mask);

}  // namespace care::desk
