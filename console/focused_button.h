// Return and Enter on a window of this program press the focused push button, as on the
// desktop the windows come from; no button is a default one, so elsewhere they do
// nothing. Window thread only.
#pragma once

class QKeyEvent;
class QWidget;

// Clicks the focused push button of `window` when `event` is Return or Enter (the
// keypad's too) without other modifiers; true when it did, and the event is taken.
bool PressFocusedButton(QWidget& window, const QKeyEvent& event);
