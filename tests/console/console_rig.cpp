#include "console_rig.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QSettings>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "console/console_program.h"
#include "console/log_view_widget.h"
#include "console/main_window.h"
#include "support/fixed_clock.h"
#include "support/room_shortcuts.h"

namespace {

// One QApplication for the whole test program, made before the first test runs.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "console_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        // The windows' sizes and places go to a scratch folder, never the user's own.
        static TempDir& places = *new TempDir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(places.path));
        UseJapaneseFont(*app_);
        JoinDesktop(*app_);
    }

private:
    QApplication* app_ = nullptr;  // lives until the process ends
};

// Initialising this constant does the registering, before main runs; googletest takes ownership of
// the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

ConsoleCore::ConsoleCore(HostAddressLookup lookup)
    : RoomParts(&FixedClock), server(room, lookup) {}

ConsoleRig::ConsoleRig(std::string_view ini, HostAddressLookup lookup)
    : port(FreePort()), iniPath(dir.File("Kestavor.ini")), core(new ConsoleCore(lookup)) {
    std::string text = "[Server]\r\nPort=" + std::to_string(port) + "\r\nTimeout=5\r\nRefusalFile=" +
                       dir.File("refused.txt") + "\r\n";
    // Text without a section header continues [Server]: "BindAddress=..." lands there, while
    // "[Option]..." opens its own section.
    text += ini;
    WriteFile(iniPath, text);
    for (const char* name : {"Log.html", "Root.html", "Talk.html", "Entrance.html"})
        WriteFile(site.File(name), "");
    core->settings.filePath = iniPath;
    LoadOptionSettings(core->settings);
}

ConsoleRig::~ConsoleRig() {
    // The window goes while the server, log and settings it was built on still exist.
    window.reset();
    StopServer(core->server);
    DeliverQueued();
    // Workers read the core until they end; one that is still running keeps it alive.
    if (WaitForWorkers(core->server, 10000)) delete core;
}

MainWindow& ConsoleRig::OpenWindow(bool countCalls) {
    window = std::make_unique<MainWindow>(core->server, core->log, core->settings);
    window->show();
    if (countCalls) {
        // In place of the window's own registration, while the view is still empty.
        counting = std::make_unique<CountingView>(window->View()->AsLogView());
        RegisterLogView(core->log, counting->AsLogView());
    }
    StartConsole(*window, core->server, core->log, templateLoads);
    DeliverQueued();
    return *window;
}

// The lambdas capture nothing and reach this object through the context pointer. Counts rise at
// hand-over, so they can run ahead of what the view shows.
LogView CountingView::AsLogView() {
    LogView view;
    view.context = this;
    view.append = [](void* context, LogColour colour, std::string_view text) {
        auto* counting = static_cast<CountingView*>(context);
        ++counting->messages;
        counting->inner.append(counting->inner.context, colour, text);
    };
    view.clear = [](void* context) {
        auto* counting = static_cast<CountingView*>(context);
        ++counting->clears;
        counting->inner.clear(counting->inner.context);
    };
    return view;
}

// A failed assertion leaves only this function; the calling test goes on.
void ConsoleRig::Choose(int id) {
    QAction* action = window->Command(id);
    ASSERT_NE(action, nullptr) << id;
    action->trigger();
}

bool PumpUntil(const std::function<bool()>& done, int milliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(2);
    }
    return true;
}

void WhenModalAppears(std::function<void(QWidget*)> act) {
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, act] {
        QWidget* modal = QApplication::activeModalWidget();
        // Stopped before `act` runs, so a nested loop inside it cannot fire the poll again.
        // Without a modal `act` is never called, so callers check for its effects.
        if (modal || ++*tries > 500) {
            poll->stop();
            poll->deleteLater();
            if (modal) act(modal);
        }
    });
    poll->start(10);
}

void DeliverQueued() {
    // Delivering may queue more (a deferred close, a queued clear); a few rounds settle it.
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QStringList ShownLines(const LogViewWidget& view) {
    QStringList lines;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    // Drops one empty line at most: a logged "a\r" leaves the blocks "a", "", "" and yields "a",
    // "". An empty view yields an empty list.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

QColor LineColour(const LogViewWidget& view, int index) {
    QTextBlock block = view.document()->findBlockByNumber(index);
    // A line that does not exist or has no text gives an invalid colour.
    if (!block.isValid() || block.begin() == block.end()) return {};
    return block.begin().fragment().charFormat().foreground().color();
}

long ViewLineCount(const LogViewWidget& view) { return view.document()->blockCount(); }


void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
