// The main window's status bar: whether the room runs, the address browsers use, how
// many participants this run has seen and how many lines the room holds; a start that
// failed stands out there (an error icon and its reason in bold red) until the next
// start, leaving the log view's colours to mean the kinds. Window thread only; it
// reads the server on that thread and the room through its own locked functions,
// looking for changes every kPollMilliseconds.
#pragma once

#include <QStatusBar>
#include <cstdint>
#include <string>

class QLabel;
class QTimer;
struct Server;

class RoomStatusBar : public QStatusBar {
    Q_OBJECT

public:
    static constexpr int kPollMilliseconds = 500;

    // `server` and its room must outlive the bar.
    explicit RoomStatusBar(Server& server, QWidget* parent = nullptr);

    // Running or stopped, as the server's running-state listener says; running clears a
    // start error.
    void ShowRunning(bool running);
    // A start or reset that failed, with the record that says why (Shift_JIS);
    // `stillRunning` for a reset whose earlier run serves on.
    void ShowStartFailure(const std::string& reason, bool stillRunning = false);
    // Brings the address and the counts up to the room now (the timer does so too).
    void Refresh();

    QString StateText() const;
    QString AddressText() const;
    QString ParticipantsText() const;
    QString LinesText() const;
    bool ShowsStartFailure() const { return failed_; }

private:
    Server& server_;
    QLabel* icon_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* address_ = nullptr;
    QLabel* participants_ = nullptr;
    QLabel* lines_ = nullptr;
    QTimer* poll_ = nullptr;
    bool running_ = false;
    bool failed_ = false;
    std::uint64_t ringVersion_ = 0;
    std::uint64_t participantsVersion_ = 0;
    bool counted_ = false;  // the versions above have been counted once
};
