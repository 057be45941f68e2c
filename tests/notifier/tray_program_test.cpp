// The tray program as a user's desktop sees it: a real carenotifier under
// Xvfb whose tray host is a status-notifier watcher on a private session
// bus, over a real careagent with a mounted virtual SSD. The test reads the
// icon's tip and image and uses its menu over D-Bus, as a tray host does.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>

#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "desk/desk_test_app.h"
#include "desk/virtual_display.h"
#include "link/carelink.h"
#include "notifier/notifier_process.h"
#include "desk/shell/private_bus.h"
#include "notifier/scoped_env.h"
#include "notifier/tray_jobs.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/volume_images.h"

namespace care::notifier {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kTrayAppName[] = "SSD Care Notifier";   // [App] TrayAppName of the shipped settings
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

class TrayProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desk::test::EnsureOffscreenApp(); }

    void SetUp() override {
        if (auto why = test::MountSkipReason()) GTEST_SKIP() << *why;
        if (!test::HaveTool("Xvfb")) GTEST_SKIP() << "Xvfb missing";
        ASSERT_FALSE(display.Display().empty());
        ASSERT_TRUE(bus.Running());
        ASSERT_TRUE(host.Start());
        test::VirtualDriveSpec ssd;
        ssd.model = "SSDCare Desktop SSD";
        ssd.extra = {"Serial=DESK0001", "ExtendedSelfTestSeconds=600"};
        ASSERT_TRUE(bench.AddDrive(ssd, 96 << 20, {{2048, 160000, "7", false}}));
        ASSERT_TRUE(bench.MountPartition(0, 0, test::VolumeBench::Format::Ntfs));
        ASSERT_TRUE(service.Start());

        env.PrivateRuntimeDir(root.Path());
        env.Set("DISPLAY", display.Display());
        env.Set("QT_QPA_PLATFORM", "xcb");
        env.Set("DBUS_SESSION_BUS_ADDRESS", bus.Address());
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", bus.Address());   // no logind there: the tray does without
        tray.emplace();
        ASSERT_TRUE(test::WaitUntil([&] { return !host.Items().empty(); }, 60s)) << "the icon registers with the host";
        item = host.Items().front();
    }

    QVariant ItemProperty(const QString& name) {
        QDBusMessage call = QDBusMessage::createMethodCall(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get");
        call << kItemInterface << name;
        const QDBusMessage reply = bus.Connection().call(call);
        if (reply.type() != QDBusMessage::ReplyMessage) return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    // The first image of a list of (width, height, ARGB bytes).
    static QByteArray FirstPixmap(const QDBusArgument& arg) {
        QByteArray first;
        arg.beginArray();
        while (!arg.atEnd()) {
            int w = 0, h = 0;
            QByteArray bytes;
            arg.beginStructure();
            arg >> w >> h >> bytes;
            arg.endStructure();
            if (first.isEmpty()) first = bytes;
        }
        arg.endArray();
        return first;
    }

    // The tip's title: ToolTip is (icon name, icon pixmaps, title, text).
    std::string Tip() {
        const QVariant v = ItemProperty("ToolTip");
        if (!v.canConvert<QDBusArgument>()) return {};
        const QDBusArgument arg = v.value<QDBusArgument>();
        QString iconName, title, text;
        arg.beginStructure();
        arg >> iconName;
        FirstPixmap(arg);
        arg >> title >> text;
        arg.endStructure();
        return title.toStdString();
    }

    QByteArray IconBytes() {
        const QVariant v = ItemProperty("IconPixmap");
        return v.canConvert<QDBusArgument>() ? FirstPixmap(v.value<QDBusArgument>()) : QByteArray();
    }

    bool TipBecomes(const std::string& pattern) {
        const std::regex re(pattern);
        return test::WaitUntil([&] { return std::regex_match(Tip(), re); }, 60s);
    }

    // One menu layout node: (id, properties, children as variants).
    struct MenuNode {
        int id = 0;
        QVariantMap props;
        QVariantList children;
    };
    static MenuNode ReadNode(const QVariant& value) {
        const QVariant inner =
            value.userType() == qMetaTypeId<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
        const QDBusArgument arg = inner.value<QDBusArgument>();
        MenuNode node;
        arg.beginStructure();
        arg >> node.id >> node.props >> node.children;
        arg.endStructure();
        return node;
    }

    // The menu entries as the host gets them: label -> (id, enabled).
    std::map<std::string, std::pair<int, bool>> Menu() {
        QDBusMessage show = QDBusMessage::createMethodCall(item, "/MenuBar", kMenuInterface, "AboutToShow");
        show << 0;
        bus.Connection().call(show);
        QDBusMessage call = QDBusMessage::createMethodCall(item, "/MenuBar", kMenuInterface, "GetLayout");
        call << 0 << -1 << QStringList{};
        const QDBusMessage reply = bus.Connection().call(call);
        std::map<std::string, std::pair<int, bool>> entries;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return entries;
        for (const QVariant& child : ReadNode(reply.arguments().at(1)).children) {
            const MenuNode entry = ReadNode(child);
            entries[entry.props.value("label").toString().toStdString()] = {entry.id,
                                                                            entry.props.value("enabled", true).toBool()};
        }
        return entries;
    }

    void Click(int id) {
        QDBusMessage call = QDBusMessage::createMethodCall(item, "/MenuBar", kMenuInterface, "Event");
        call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
        bus.Connection().call(call);
    }

    test::CareRoot root;
    desk::test::VirtualDisplay display;
    test::PrivateBus bus;
    test::TrayHostStandIn host{bus};
    test::VolumeBench bench{root.Path()};
    test::ServiceProcess service;
    test::ScopedEnv env;
    std::optional<test::NotifierProcess> tray;
    QString item;
};

TEST_F(TrayProgram, TheIconFollowsAScanAndItsMenuCancelsIt) {
    ASSERT_TRUE(TipBecomes(kTrayAppName));
    // The menu is exported a moment after the icon registers.
    std::map<std::string, std::pair<int, bool>> menu;
    ASSERT_TRUE(test::WaitUntil([&] { return (menu = Menu()).size() == 2; }, 30s));
    EXPECT_FALSE(menu["_Cancel Task"].second);
    EXPECT_TRUE(menu["_Open"].second);

    ASSERT_EQ(SSDSVCScan(0, 0), 2000);
    ASSERT_TRUE(TipBecomes(R"(Scanning\.\.\.\d+%)"));
    // The tip came from one of the program's polls of this scan, whose
    // percent only grows: it is at most what the service says after it.
    const std::string tip = Tip();
    std::smatch percent;
    ASSERT_TRUE(std::regex_match(tip, percent, std::regex(R"(Scanning\.\.\.(\d+)%)"))) << tip;
    host::_TRIM_STATUS now{};
    ASSERT_EQ(TrayJobs().GetStatus(now), 2000);
    EXPECT_EQ(now.state, host::kJobScanExtended);
    EXPECT_LE(std::stoi(percent[1].str()), now.percent) << tip << " while the service says " << now.percent << "%";
    // The frames change while the job runs.
    std::set<QByteArray> frames;
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            frames.insert(IconBytes());
            return frames.size() >= 3;
        },
        30s));

    std::pair<int, bool> cancel;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            cancel = Menu()["_Cancel Task"];
            return cancel.second;
        },
        30s));
    Click(cancel.first);
    int result[3] = {};
    ASSERT_TRUE(test::WaitUntil([&] { return SSDSVCScanGetResult(result) == 2000 && result[0] != 0; }, 60s));
    EXPECT_EQ(result[0], 2002);
    EXPECT_TRUE(TipBecomes(kTrayAppName));
    EXPECT_TRUE(tray->Running());
}

}  // namespace
}  // namespace care::notifier
