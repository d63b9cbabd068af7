// The command IDs of the main menu "MAINMENU" and of the options dialog's controls.
// Each menu QAction carries its ID as data, so code and tests address items by number
// as the resource did. Plain constants; used on the window thread only.
#pragma once

namespace command {
inline constexpr int kStart = 100;
inline constexpr int kReset = 101;
inline constexpr int kStop = 102;
inline constexpr int kExit = 103;
inline constexpr int kParticipants = 104;  // the participant list window
inline constexpr int kClear = 105;
inline constexpr int kOptions = 106;
inline constexpr int kAbout = 107;
}  // namespace command

namespace control {
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kSystemScreen = 104;
inline constexpr int kEntryScreen = 105;
inline constexpr int kTalkScreen = 106;
inline constexpr int kSystemFile = 107;
inline constexpr int kEntryFile = 108;
inline constexpr int kTalkFile = 109;
inline constexpr int kAutoClear = 110;
inline constexpr int kLogPath = 111;
inline constexpr int kLineLimit = 112;
}  // namespace control
