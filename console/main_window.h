// The operator's main window "Kestavor_MainWindow": the menu "MAINMENU" that starts,
// stops and resets the server, clears the view and opens the participant list and the
// options and version boxes, over the coloured log view. Window thread only; the server and the event log
// reach it solely through the registered LogView and the running-state listener.
#pragma once

#include <QMainWindow>

class LogViewWidget;
class QAction;
class QCloseEvent;
class QMenuBar;
class RoomStatusBar;
struct StartResult;
struct EventLog;
struct Server;
struct Settings;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds the window and registers its log view with `log`. The three must outlive
    // the window. It opens where and as large as the operator last left it (QSettings),
    // or, the first time, centred on the primary screen and large enough to show a
    // typical long record whole.
    MainWindow(Server& server, EventLog& log, Settings& settings);
    ~MainWindow() override;

    // The menu item carrying `id` (100..107), or nullptr.
    QAction* Command(int id) const;
    LogViewWidget* View() const { return view_; }
    RoomStatusBar* Status() const { return status_; }

    // Stopped: Start enabled, Stop and Reset grayed, the title "Kestavorチャット";
    // running: the other way round, and the title names the port ("Kestavorチャット —
    // :8080"). Does nothing once the window has closed.
    void SetMenuState(bool running);

    // Runs the command of menu item `id`; every item's triggered signal comes here.
    void RunCommand(int id);

protected:
    // The close box, the system menu and Exit all end here. While the room runs with
    // participants in its list, the operator is asked first (いいえ and Escape keep it
    // running). Leaving, the size and place are kept, the view is withdrawn from the
    // event log and the participant list closed before the window goes.
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenu();
    void PlaceFirstTime();
    void ShowStartResult(const StartResult& result);
    bool LeavingIsConfirmed();
    void Detach();

    Server& server_;
    EventLog& log_;
    Settings& settings_;
    LogViewWidget* view_ = nullptr;
    RoomStatusBar* status_ = nullptr;
    QMenuBar* menu_ = nullptr;  // forgotten when the window closes
    bool viewRegistered_ = false;
};

// Installs the window's SetMenuState as the server's running-state listener.
void InstallMenuStateListener(Server& server, MainWindow& window);
