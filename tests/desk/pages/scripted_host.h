// A message seam for the pages' tests with scripted answers, and a page
// host without a window that answers through it.
#pragma once

#include <deque>
#include <functional>

#include "desk/desk_test_app.h"
#include "desk/fake_page_host.h"
#include "desk/net/curl_http_client.h"

namespace care::desk::test {

// Records what it shows; answers questions from `answers` (Yes when none
// is left), offers `saveNames` in turn to the save dialog, and runs
// `onShow` inside each box as a modal loop would.
class ScriptedSeam : public RecordingSeam {
public:
    int Show(QWidget* parent, const QString& text, MessageIcon icon, MessageButtons buttons) override {
        RecordingSeam::Show(parent, text, icon, buttons);
        if (onShow) onShow(text);
        if (buttons != MessageButtons::YesNo) return IDOK;
        if (answers.empty()) return IDYES;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString& filter) override {
        lastFilter = filter;
        if (saveNames.empty()) return {};
        const QString n = saveNames.front();
        saveNames.pop_front();
        return n;
    }
    std::deque<int> answers;
    std::deque<QString> saveNames;
    QString lastFilter;
    std::function<void(const QString&)> onShow;
};

// The program's strings and the scripted seam behind a fake page host.
struct ScriptedHost {
    StringTable strings = BuiltInStrings();
    ScriptedSeam seam;
    CurlHttpClient http;
    DeskServices services{strings, seam, http};
    FakePageHost host{services};
};

}  // namespace care::desk::test
