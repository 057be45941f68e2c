/*
 * Finds or fetches the boot image the bootable media pages need, and waits for a rewritten volume
 * to answer. FetchBootImage uses an image already on disk as it is. Otherwise, once the user
 * agrees, it reads the download list off the UI thread and downloads this version's module to a
 * temporary name through the update dialog, then renames it into place. When the list has no
 * module, it reads the program update list and offers a newer program. Each list buffer is
 * released with CleanupDownload whether its download worked or not.
 */
#include "desk/pages/boot_media.h"

#include <QEventLoop>
#include <QMetaObject>

#include <bit>
#include <chrono>
#include <cstdio>
#include <thread>
#include <type_traits>

#include "common/app_settings.h"
#include "common/program_version.h"
#include "common/update_list.h"
#include "desk/shell/update_dlg.h"
#include "desk/shell/app_dlg.h"
#include "desk/window/page_host.h"
#include "link/carelink.h"
#include "platform/settings/locations.h"
#include "platform/settings/text.h"
#include "platform/volumes/volumes.h"

namespace care::desk {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kDownloadQuestion = 3852, kNoConnection = 3859;
constexpr uint32_t kFailedToDownload = 434, kCannotOpenIsoFolder = 435, kMediaLabel = 648;
constexpr int kVolumeTries = 200;
constexpr int kVolumeRetryMs = 100;

// Runs `work` on a thread of its own while the UI thread keeps serving
// events, and gives its result.
template <class Work>
std::invoke_result_t<Work> OffUiThread(Work work) {
    // The result must be default-constructible; the worker writes it and the UI thread reads it
    // only after join.
    std::invoke_result_t<Work> result{};
    QEventLoop loop;
    std::thread worker([&] {
        result = work();
        // Queued, the quit becomes an event for the loop's thread, so if the worker ends before
        // exec starts, the event waits and ends the loop as soon as it runs, and the wait cannot
        // hang.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return result;
}

// listFetched tells a failed list download apart from a list that has no entry for this version.
struct ModuleEntry {
    bool listFetched = false;
    std::string url, digest;
};

ModuleEntry FindModule(const std::string& listUrl, BootImageKind kind, int major, int minor, HttpClient& http) {
    ModuleEntry entry;
    _UPDATE_LIST list;
    if (DownloadUpdateList(listUrl, list, http)) {
        entry.listFetched = true;
        const bool usb = kind == BootImageKind::Usb;
        // The digest is looked up only when the URL entry was found; otherwise both strings stay
        // empty.
        if (FindVersionEntry(list.file, entry.url, usb ? "UsbDownloadURL" : "IsoDownloadURL", major, minor) == 1)
            FindVersionEntry(list.file, entry.digest, usb ? kUsbDigestKey : kIsoDigestKey, major, minor);
    }
    CleanupDownload(list);
    return entry;
}

struct ProgramOffer {
    bool listFetched = false, newer = false;
    int major = 0, minor = 0;
    std::string detailUrl, setupUrl, setupDigest;
};

ProgramOffer FindProgramOffer(const std::string& listUrl, int major, int minor, HttpClient& http) {
    ProgramOffer offer;
    _UPDATE_LIST list;
    if (DownloadUpdateList(listUrl, list, http)) {
        offer.listFetched = true;
        // newer is true only for a CheckAppUpdate result of 1; the setup digest is read whenever
        // the list arrived, newer or not.
        offer.newer = CheckAppUpdate(offer.major, list.file, major, minor, offer.minor, &offer.detailUrl,
                                     &offer.setupUrl) == 1;
        offer.setupDigest = GetSetupDigest(list.file);
    }
    CleanupDownload(list);
    return offer;
}

}  // namespace

BootMediaSource BootMediaSource::FromSettings() {
    return {platform::ProgramDir(), GetAppIniString("LinuxDownloadURL"), GetAppIniString("UpdateURL")};
}

int GetBootImagePath(int& major, int& minor, fs::path& path, BootImageKind kind, const fs::path& folder) {
    major = minor = 0;
    // path is set even when the version cannot be read below.
    path = folder / GetAppIniString(kind == BootImageKind::Usb ? "LinuxUsbFileName" : "LinuxIsoFileName");
    int ma = 0, mi = 0;
    if (std::sscanf(kFileVersion, "%d.%d", &ma, &mi) != 2) return 0;
    major = ma;
    minor = mi;
    return 1;
}

int FetchBootImage(PageHost& host, QWidget* parent, const BootMediaSource& source, BootImageKind kind,
                   const BootImageDialogs& dialogs, fs::path& path) {
    DeskServices& services = host.Services();
    int major = 0, minor = 0;
    GetBootImagePath(major, minor, path, kind, source.folder);
    std::error_code ec;
    // An existing image is used without asking; file_size reports failure through ec, and the !ec
    // test keeps a failed size query from counting as a non-empty file.
    if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) != 0 && !ec) return 1;

    const bool usb = kind == BootImageKind::Usb;
    const auto fail = [&] {
        const QString text = usb ? QString::fromStdString(FormatText(services.strings.Get(kFailedToDownload),
                                                                     {GetAppIniString("AppName")}))
                                 : host.Text(kCannotOpenIsoFolder);
        services.messages.Show(parent, text, MessageIcon::Error);
        return 0;
    };
    // The question comes before any URL check, so with no download URL the user first agrees and
    // then sees the failure.
    if (services.messages.Show(parent, host.Text(kDownloadQuestion), MessageIcon::Question, MessageButtons::YesNo) !=
        IDYES)
        return 0;
    if (source.downloadUrl.empty()) return fail();

    const ModuleEntry module =
        OffUiThread([&] { return FindModule(source.downloadUrl, kind, major, minor, services.http); });
    if (!module.listFetched) {
        services.messages.Show(parent, host.Text(kNoConnection), MessageIcon::Error);
        return 0;
    }
    if (!module.url.empty()) {
        // Without a digest the module cannot be checked, so it is not fetched.
        if (module.digest.empty()) return fail();
        // The module is downloaded beside the image under its name with .download appended, and
        // any file left at that name is removed first.
        fs::path partial = path;
        partial += ".download";
        fs::remove(partial, ec);
        CUpdateDlg download(services, parent);
        download.SetSource(module.url, partial);
        download.SetMode(usb ? CUpdateDlg::kUsbModule : CUpdateDlg::kIsoModule);
        download.SetExpectedDigest(module.digest);
        const int answer = dialogs.runDownload ? dialogs.runDownload(download) : download.DoModal();
        // The rename runs only after IDOK; the comma expression then tests its error code, and on
        // either failure the partial file is removed.
        if (answer != IDOK || (fs::rename(partial, path, ec), ec)) {
            fs::remove(partial, ec);
            return 0;
        }
        const std::u16string wide = platform::Utf8ToUtf16(path.string());
        const std::u16string label = platform::Utf8ToUtf16(services.strings.Get(kMediaLabel));
        SSDSVCSetLanguage(wide.c_str(), label.c_str(), usb ? 1 : 0);
        return 1;
    }

    // No module for this version: a newer program may have one.
    if (source.updateUrl.empty()) return fail();
    const ProgramOffer offer =
        OffUiThread([&] { return FindProgramOffer(source.updateUrl, major, minor, services.http); });
    if (!offer.listFetched || !offer.newer) return fail();
    CAppDlg notice(services, parent);
    notice.currentMajor = major;
    notice.currentMinor = minor;
    notice.latestMajor = offer.major;
    notice.latestMinor = offer.minor;
    notice.detailArgument = offer.detailUrl;
    notice.installerUrl = offer.setupUrl;
    notice.installerDigest = offer.setupDigest;
    notice.bootableMediaWording = true;
    const int answer = dialogs.runNotice ? dialogs.runNotice(notice) : notice.DoModal();
    // The program quits to install only when the dialog was accepted and produced an installer
    // path; this branch returns 0 in every case, since no image was obtained.
    if (answer == IDOK && !notice.Installer().empty())
        host.QuitAndInstall(QString::fromStdString(notice.Installer().string()));
    return 0;
}

bool WaitForVolumeReady(uint32_t mask) {
    // Only bits 0-25, the letters A to Z, count, and a mask with none of them returns true at
    // once. Example: mask 0x14 has bits 2 and 4; countr_zero picks bit 2, letter C.
    if ((mask & ((1u << 26) - 1)) == 0) return true;
    const char letter = static_cast<char>('A' + std::countr_zero(mask));
    for (int i = 0; i < kVolumeTries; ++i) {
        if (platform::GetDiskFreeSpaceEx(letter)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kVolumeRetryMs));
    }
    return false;
}

}  // namespace care::desk
