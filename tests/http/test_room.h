// A room of its own for each HTTP test: settings read from a scratch Kestavor.ini, a
// scratch refusal file, an event log shown in a RecordingView, an empty ring, templates
// set in code and a fixed clock, so that tests never touch the process-wide instances or
// the real time. The scratch directory is the working directory and holds the four
// templates under their default names (empty until set), so that a reset reads the same
// templates again.
#pragma once

#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "chat/room_parts.h"
#include "support/fixed_clock.h"
#include "support/page_header.h"
#include "support/probes.h"
#include "support/room_shortcuts.h"
#include "support/test_support.h"


inline const char* TemplateFile(TemplateId id) {
    static const char* const kFiles[kTemplateCount] = {"Log.html", "Root.html", "Talk.html",
                                                       "Entrance.html"};
    return kFiles[static_cast<int>(id)];
}

struct TestRoom : RoomParts {
    TempDir dir;
    WorkingDirectory inDir{dir.path};
    RecordingView view;

    TestRoom() : RoomParts(&FixedClock) {
        settings.filePath = dir.File("Kestavor.ini");
        for (int i = 0; i < kTemplateCount; ++i) WriteFile(dir.File(TemplateFile(TemplateId(i))), "");
        settings.refusalFile.Set(dir.File("refused.txt"));
        RegisterLogView(log, view.AsView());
    }
    ~TestRoom() { WithdrawLogView(log); }

    // In force now, and in the file a reset reads.
    void SetTemplate(TemplateId id, std::string_view text) {
        WriteFile(dir.File(TemplateFile(id)), text);
        auto copy = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(copy.get(), text.data(), text.size());
        copy[text.size()] = '\0';
        SetTemplateText(templates, id, std::move(copy));
    }

    void WriteServerSettings(long port, int session, int timeout) {
        WriteFile(settings.filePath, "[Server]\r\nPort=" + std::to_string(port) +
                                         "\r\nSession=" + std::to_string(session) +
                                         "\r\nTimeout=" + std::to_string(timeout) + "\r\n");
    }

    // The shown lines of the ring, newest first, as far as they are not empty.
    std::vector<std::string> RingLines() { return ::RingLines(ring); }
};
