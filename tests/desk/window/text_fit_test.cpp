// Every page and dialog of caredesk at the program's default font, over the
// demo drives: each text whole in its widget (wrapped where the widget
// wraps) and, on a page, inside the page's text column, the pages' headings
// at one height, each caption a skin strip carries whole in its frame and never
// wrapped to a lone word, each widget inside its page, no two widgets of a
// page over each other unless the layout places them so, static texts, check
// boxes and radio buttons drawn on the page's own background (neither
// filling their own rectangle nor standing on a block another widget
// paints), and beside a row of sub-page buttons only
// that background (nothing painted under the row runs on past its ends).
// With CARE_SCREENSHOT_DIR set, each page and dialog is also saved there as
// a PNG to look at.
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "desk/controls/image_button.h"
#include "desk/every_page_fixture.h"
#include "desk/pages/tool_page.h"
#include "resources/skin/strip_captions.h"

namespace care::desk {
namespace {

// Pairs of widgets the layouts place over each other on purpose (a
// caption over the frame it names), by surface and the two widgets' names
// (object name, else class). None at present: the frames of the drive
// information tab are painted, not widgets.
const std::set<std::tuple<std::string, std::string, std::string>> kIntendedOverlaps = {};

std::string NameOf(const QWidget& w) {
    return (w.objectName().isEmpty() ? QString::fromLatin1(w.metaObject()->className()) : w.objectName())
        .toStdString();
}

std::string Describe(const QRect& r) {
    return QString::asprintf("%d,%d %dx%d", r.x(), r.y(), r.width(), r.height()).toStdString();
}

// The room a text needs in `label`: its font's bounding box at the label's
// width with the label's alignment and wrapping, rich text as a document.
QSize TextNeed(const QLabel& label, const QRect& room) {
    const QString text = label.text();
    const bool rich =
        label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(label.font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        if (label.wordWrap()) doc.setTextWidth(room.width());
        return doc.size().toSize();
    }
    int flags = int(label.alignment()) | Qt::TextShowMnemonic;
    if (label.wordWrap()) flags |= Qt::TextWordWrap;
    return QFontMetrics(label.font()).boundingRect(QRect(0, 0, room.width(), 100000), flags, text).size();
}

// What of the caption that the skin letters on `button`'s strip does not
// fit its frame, or a caption wrapped so that its last word stands alone;
// empty for a strip without a caption.
std::string CaptionProblem(const CImageButton& button) {
    const skin::CaptionedStrip* strip =
        skin::FindCaptionedStrip(QFileInfo(button.ImagePath()).fileName().toStdString());
    if (!strip) return {};
    const QString caption = QString::fromLatin1(strip->caption);
    const QStringList lines = skin::CaptionLines(caption, button.width());
    const QFontMetrics fm(skin::CaptionFont());
    const int room = button.width() - skin::kCaptionLeft - skin::kCaptionRight;
    const auto shown = "caption \"" + lines.join(QStringLiteral(" / ")).toStdString() + "\"";
    for (const QString& line : lines)
        if (fm.horizontalAdvance(line) > room)
            return shown + ": \"" + line.toStdString() + "\" needs " + std::to_string(fm.horizontalAdvance(line)) +
                   " in " + std::to_string(room);
    const int height = fm.height() + static_cast<int>(lines.size() - 1) * fm.lineSpacing();
    if (height > button.height())
        return shown + " needs " + std::to_string(height) + " rows of " + std::to_string(button.height());
    if (lines.size() > 1 && caption.count(QLatin1Char(' ')) >= 2 && !lines.back().contains(QLatin1Char(' ')))
        return shown + " leaves its last word alone";
    return {};
}

// What of `w`'s own text does not fit it; empty when all fits.
std::string TextProblem(const QWidget& w) {
    const QFontMetrics fm(w.font());
    if (auto* label = qobject_cast<const QLabel*>(&w)) {
        if (label->text().isEmpty() || !label->pixmap().isNull()) return {};
        const int m = label->margin();
        const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
        const QSize need = TextNeed(*label, room);
        if (need.width() > room.width() || need.height() > room.height())
            return "text \"" + label->text().toStdString() + "\" needs " + std::to_string(need.width()) + "x" +
                   std::to_string(need.height()) + " in " + Describe(room);
        return {};
    }
    if (auto* strip = qobject_cast<const CImageButton*>(&w)) return CaptionProblem(*strip);
    if (auto* button = qobject_cast<const QAbstractButton*>(&w)) {
        if (button->text().isEmpty()) return {};
        const int textWidth = fm.boundingRect(QRect(), Qt::TextShowMnemonic, button->text()).width();
        int need = textWidth, room = w.width();
        if (qobject_cast<const QRadioButton*>(&w) || qobject_cast<const QCheckBox*>(&w)) {
            need = w.sizeHint().width();
        } else {
            // A push button draws its caption inside its frame.
            QStyleOptionButton option;
            option.initFrom(&w);
            option.text = button->text();
            room = w.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &w).width();
        }
        if (need > room || fm.height() > w.height())
            return "caption \"" + button->text().toStdString() + "\" needs " + std::to_string(need) + "x" +
                   std::to_string(fm.height()) + " in " + Describe(w.rect());
        return {};
    }
    if (auto* box = qobject_cast<const QGroupBox*>(&w)) {
        const int need = fm.boundingRect(QRect(), Qt::TextShowMnemonic, box->title()).width() + 16;
        if (need > w.width()) return "title \"" + box->title().toStdString() + "\" needs " + std::to_string(need);
    }
    return {};
}

// Where `w`'s text (a static's, a check box's or a radio button's with its
// box) stands in `w`'s own coordinates, wherever its widget ends: a label's
// need placed in its room by its alignment. Empty for none.
QRect TextPlace(const QWidget& w) {
    if (auto* label = qobject_cast<const QLabel*>(&w)) {
        if (label->text().isEmpty() || !label->pixmap().isNull()) return {};
        const int m = label->margin();
        const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
        return QStyle::alignedRect(label->layoutDirection(), label->alignment(), TextNeed(*label, room), room);
    }
    if (qobject_cast<const QCheckBox*>(&w) || qobject_cast<const QRadioButton*>(&w))
        return QRect(QPoint(0, 0), QSize(w.sizeHint().width(), w.height()));
    return {};
}

// What of the texts under `page` (on its child pages too, shown or not:
// some show only at times) runs past its text column on either side; the
// text of `only`, when given, alone.
std::vector<std::string> ColumnProblems(const DeskPage& page, const QWidget* only = nullptr) {
    const QRect column = page.TextColumn();
    std::vector<std::string> problems;
    for (const QWidget* w : page.findChildren<QWidget*>()) {
        if (only && w != only) continue;
        const QRect text = TextPlace(*w);
        if (text.isEmpty()) continue;
        const QRect at = text.translated(w->mapTo(&page, QPoint(0, 0)));
        if (at.left() < column.left() || at.right() > column.right())
            problems.push_back(NameOf(*w) + " text runs over " + std::to_string(at.left()) + ".." +
                               std::to_string(at.right() + 1) + ", past the page's column " +
                               std::to_string(column.left()) + ".." + std::to_string(column.right() + 1));
    }
    return problems;
}

// The top of the first line of `page`'s heading, its topmost text: -1 for
// a page with none.
int HeadingTop(const DeskPage& page) {
    const QLabel* heading = nullptr;
    for (const QLabel* l : page.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (l->isVisibleTo(&page) && !TextPlace(*l).isEmpty() && (!heading || l->y() < heading->y())) heading = l;
    return heading ? heading->y() + TextPlace(*heading).top() : -1;
}

// Widgets whose children are their own inner parts, not a layout's.
bool IsLeaf(const QWidget& w) {
    return qobject_cast<const QAbstractScrollArea*>(&w) || qobject_cast<const QAbstractButton*>(&w) ||
           qobject_cast<const QLabel*>(&w) || qobject_cast<const QComboBox*>(&w) ||
           qobject_cast<const QAbstractSpinBox*>(&w) || qobject_cast<const QProgressBar*>(&w) ||
           qobject_cast<const QTabBar*>(&w);
}

// Rows of two or more image buttons side by side at one height (the
// sub-pages' buttons): the band of the row beside its buttons, where no
// other widget sits, shows `background` (the page's image at 0, 0) as it
// is, so a strip painted under the row ends with its last button.
std::vector<std::string> RowBandProblems(QWidget& page, const QImage& background) {
    std::map<std::pair<int, int>, std::vector<const CImageButton*>> rows;   // (top, height) -> buttons
    for (const CImageButton* b : page.findChildren<CImageButton*>(Qt::FindDirectChildrenOnly))
        if (b->isVisibleTo(&page)) rows[{b->y(), b->height()}].push_back(b);
    std::vector<std::string> problems;
    const QImage shot = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage ground = background.convertToFormat(QImage::Format_RGB32);
    for (auto& [place, buttons] : rows) {
        if (buttons.size() < 2) continue;
        std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        bool sideBySide = true;
        for (std::size_t i = 1; i < buttons.size(); ++i)
            sideBySide &= buttons[i]->x() == buttons[i - 1]->geometry().right() + 1;
        if (!sideBySide) continue;
        const int left = buttons.front()->x(), right = buttons.back()->geometry().right();
        int differ = 0;
        QPoint first;
        for (int y = place.first; y < place.first + place.second && y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                if (x >= left && x <= right) continue;
                const QWidget* at = page.childAt(x, y);
                if (at && at != &page) continue;
                const QRgb want = ground.valid(x, y) ? ground.pixel(x, y) : shot.pixel(x, y);
                if (shot.pixel(x, y) != want && differ++ == 0) first = QPoint(x, y);
            }
        if (differ > 0)
            problems.push_back("beside the row " + NameOf(*buttons.front()) + ".." + NameOf(*buttons.back()) + " at " +
                               Describe(QRect(left, place.first, right - left + 1, place.second)) + ", " +
                               std::to_string(differ) + " pixels are not the page's background (the first at " +
                               std::to_string(first.x()) + "," + std::to_string(first.y()) + ")");
    }
    return problems;
}

// Static texts, check boxes and radio buttons: what sits on a page's background.
bool IsStatic(const QWidget& w) {
    if (auto* label = qobject_cast<const QLabel*>(&w)) return label->pixmap().isNull();
    return qobject_cast<const QRadioButton*>(&w) || qobject_cast<const QCheckBox*>(&w);
}

bool IsSwatch(const QWidget& w) {
    return w.objectName() == "1010" || w.objectName() == "1011" || w.objectName() == "1014";
}

// A static text that fills its own rectangle covers the page's image.
bool PaintsOwnBackground(const QWidget& w) {
    if (!IsStatic(w) || IsSwatch(w)) return false;
    return w.autoFillBackground() || w.styleSheet().contains("background");
}

// The page a widget of `surface` sits on: the nearest page or child page
// of the Supplementary Tools page holding it.
QWidget* PageOf(QWidget& w, QWidget& surface) {
    for (QWidget* p = w.parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<DeskPage*>(p) || qobject_cast<CToolPage*>(p)) return p;
        if (p == &surface) break;
    }
    return nullptr;
}

// Where a static of `surface` shows something else than its page's own
// painting around its text or box: a block that a widget under it (a panel
// holding it) or over it paints. Each static is drawn alone on a
// transparent image; where it leaves its pixels untouched, its page as
// shown must equal that page drawn without its children.
std::vector<std::string> BlockProblems(QWidget& surface) {
    struct Drawn {
        QImage shown, own;
    };
    std::map<QWidget*, Drawn> pages;
    std::vector<std::string> problems;
    for (QWidget* w : surface.findChildren<QWidget*>()) {
        if (!IsStatic(*w) || IsSwatch(*w) || !w->isVisibleTo(&surface)) continue;
        QWidget* page = PageOf(*w, surface);
        if (!page) continue;
        auto [it, added] = pages.try_emplace(page);
        Drawn& drawn = it->second;
        if (added) {
            drawn.shown = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
            drawn.own = QImage(page->size(), QImage::Format_RGB32);
            page->render(&drawn.own, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        }
        QImage ink(w->size(), QImage::Format_ARGB32);
        ink.fill(Qt::transparent);
        w->render(&ink, QPoint(), QRegion(), QWidget::RenderFlags());
        const QPoint at = w->mapTo(page, QPoint(0, 0));
        int differ = 0;
        QPoint first;
        for (int y = 0; y < ink.height(); ++y)
            for (int x = 0; x < ink.width(); ++x) {
                const QPoint p = at + QPoint(x, y);
                if (qAlpha(ink.pixel(x, y)) != 0 || !drawn.shown.valid(p)) continue;
                if (drawn.shown.pixel(p) != drawn.own.pixel(p) && differ++ == 0) first = p;
            }
        if (differ > 0)
            problems.push_back(NameOf(*w) + " at " + Describe(QRect(at, w->size())) + " of " + NameOf(*page) +
                               " sits on a block: " + std::to_string(differ) +
                               " pixels beside its text are not the page's background (the first at " +
                               std::to_string(first.x()) + "," + std::to_string(first.y()) + ", " +
                               QColor(drawn.shown.pixel(first)).name().toStdString() + " for " +
                               QColor(drawn.own.pixel(first)).name().toStdString() + ")");
    }
    return problems;
}

// Labels whose text changes with the drive or the settings, and the texts
// they can show besides the one on screen (string ids, or the widest
// values as written): each must fit too. Numbers in a string take their
// widest values ("≤8 h 28 min").
struct StateTexts {
    const char* surface;
    const char* label;
    std::vector<uint32_t> ids;
    std::vector<const char*> values = {};
};
const char* const kWidestSize = "99999.99 GB";
const StateTexts kStateTexts[] = {
    {"CSysOptDlg", "1074", {620, 621, 622}},           // DIPM advice
    {"CSysOptDlg", "1076", {620, 621, 622}},           // prefetch advice
    {"CSecureEraseUSBDlg", "1139", {4000, 4001}},      // normal erase estimate
    {"CSecureEraseUSBDlg", "1140", {4000, 4001}},      // enhanced erase estimate
    {"COverProvDlg", "1136", {}, {kWidestSize}},       // used, free and reserved sizes
    {"COverProvDlg", "1138", {}, {kWidestSize}},
    {"COverProvDlg", "1140", {}, {kWidestSize}},
    {"COverProvDlg", "1137", {}, {"100%"}},            // and their shares
    {"COverProvDlg", "1139", {}, {"100%"}},
    {"COverProvDlg", "1141", {}, {"100%"}},
};

QString WithWidestNumbers(QString text) {
    for (int value : {8, 28}) {
        const qsizetype at = text.indexOf(QStringLiteral("%d"));
        if (at >= 0) text.replace(at, 2, QString::number(value));
    }
    return text;
}

class TextFit : public test::EveryPageFixture {
protected:
    // Shows each of the other texts of `surface`'s changing labels in turn
    // and checks it, then puts the shown text back.
    void CheckStateTexts(const test::Surface& s, std::vector<std::string>& problems) {
        for (const StateTexts& entry : kStateTexts) {
            if (s.name != entry.surface) continue;
            auto* label = s.widget->findChild<QLabel*>(QString::fromLatin1(entry.label));
            if (!label) {
                problems.push_back(s.name + ": no label " + entry.label);
                continue;
            }
            const QString shown = label->text();
            std::vector<QString> texts;
            for (uint32_t id : entry.ids) texts.push_back(WithWidestNumbers(QString::fromStdString(strings.Get(id))));
            for (const char* value : entry.values) texts.push_back(QString::fromUtf8(value));
            for (const QString& text : texts) {
                label->setText(text);
                if (const std::string p = TextProblem(*label); !p.empty())
                    problems.push_back(s.name + ": " + entry.label + " " + p);
                if (auto* page = qobject_cast<const DeskPage*>(s.widget))
                    for (const std::string& p : ColumnProblems(*page, label))
                        problems.push_back(s.name + ": \"" + text.toStdString() + "\" in " + p);
            }
            label->setText(shown);
        }
    }

    // Checks the visible widgets under `container`, and their children in
    // turn, into `problems`.
    void CheckContainer(const std::string& surface, const QWidget& container, std::vector<std::string>& problems) {
        std::vector<const QWidget*> shown;
        for (const QWidget* child : container.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow() && child->isVisibleTo(&container)) shown.push_back(child);
        const auto where = surface + ": " + NameOf(container) + "/";
        // Texts shown only at times (a job's remaining time) must fit too;
        // a layout gives a hidden one its place only when it shows.
        const QLayout* layout = container.layout();
        for (const QLabel* l : container.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (!l->isVisibleTo(&container) && !(layout && layout->indexOf(l) >= 0))
                if (const std::string p = TextProblem(*l); !p.empty())
                    problems.push_back(where + NameOf(*l) + " (hidden) " + p);
        for (const QWidget* w : shown) {
            if (const std::string p = TextProblem(*w); !p.empty()) problems.push_back(where + NameOf(*w) + " " + p);
            if (!container.rect().contains(w->geometry()))
                problems.push_back(where + NameOf(*w) + " at " + Describe(w->geometry()) + " leaves its parent " +
                                   Describe(container.rect()));
            if (PaintsOwnBackground(*w)) problems.push_back(where + NameOf(*w) + " paints its own background");
        }
        // A tab widget stacks its bar over its pages; only inside the page
        // shown do widgets share room.
        if (auto* tabs = qobject_cast<const QTabWidget*>(&container)) {
            if (tabs->currentWidget()) CheckContainer(surface, *tabs->currentWidget(), problems);
            return;
        }
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                if (!shown[i]->geometry().intersects(shown[j]->geometry())) continue;
                const std::string a = NameOf(*shown[i]), b = NameOf(*shown[j]);
                if (kIntendedOverlaps.count({surface, a, b}) || kIntendedOverlaps.count({surface, b, a})) continue;
                problems.push_back(where + a + " " + Describe(shown[i]->geometry()) + " overlaps " + b + " " +
                                   Describe(shown[j]->geometry()));
            }
        for (const QWidget* w : shown)
            if (!IsLeaf(*w)) CheckContainer(surface, *w, problems);
    }
};

TEST_F(TextFit, EveryTextOfEveryPageAndDialogIsWholeAndOnThePageBackground) {
    const QString shots = qEnvironmentVariable("CARE_SCREENSHOT_DIR");
    if (!shots.isEmpty()) QDir().mkpath(shots);
    std::set<std::string> seen;
    std::map<int, std::vector<std::string>> headings;   // top of the heading -> pages
    VisitEverySurface([&](const test::Surface& s) {
        seen.insert(s.name);
        if (!shots.isEmpty())
            s.widget->grab().save(shots + "/" + QString::fromStdString(s.name) + ".png");
        std::vector<std::string> problems;
        CheckContainer(s.name, *s.widget, problems);
        CheckStateTexts(s, problems);
        if (auto* page = qobject_cast<DeskPage*>(s.widget)) {
            for (const std::string& p : RowBandProblems(*page, window->PageBackground().image))
                problems.push_back(s.name + ": " + p);
            for (const std::string& p : BlockProblems(*page)) problems.push_back(s.name + ": " + p);
            for (const std::string& p : ColumnProblems(*page)) problems.push_back(s.name + ": " + p);
            // The home page has a logo for a heading.
            if (page != window->Page(kPageHome)) headings[HeadingTop(*page)].push_back(s.name);
        }
        for (const std::string& p : problems) ADD_FAILURE() << p;
    });
    EXPECT_EQ(headings.size(), 1u) << "the pages' headings stand at several heights (top: pages): "
                                   << ::testing::PrintToString(headings);
    // The walk reached every page, tool page and dialog.
    EXPECT_EQ(seen.size(), 29u);
}

}  // namespace
}  // namespace care::desk
