#include "headless/service_handover.h"

#include <poll.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "chat/message_ring.h"
#include "chat/participants.h"
#include "chat/refusals.h"
#include "chat/room.h"
#include "chat/room_keeper.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "http/server.h"
#include "platform/thread.h"
#include "platform/thread_safety.h"

namespace {

constexpr const char* kRoomName = "room";
constexpr const char* kListenName = "listen";
// How long a stop waits for the requests already accepted before it closes them: a
// browser's request is in within milliseconds; one that is not by then is a slow client.
constexpr int kStopGraceMilliseconds = 2000;
// The status line is looked at once a second at most, so that a busy room costs nothing.
constexpr int kStatusEveryMilliseconds = 1000;

struct Handover {
    bool managed = false;    // a service manager listens (NOTIFY_SOCKET)
    bool ready = false;      // READY=1 was said
    int roomFile = -1;       // the memory file the room is kept in, -1 when none
    ino_t storedSocket = 0;  // the listening socket in the store (its inode), 0 when none

    Mutex lock;  // for the status thread
    std::string address GUARDED_BY(lock);  // "ADDRESS:PORT" served, empty when not running
    Room* room = nullptr;
};

Handover& TheHandover() {
    // Leaked on purpose: the status thread may still look at it at exit.
    static Handover& handover = *new Handover;
    return handover;
}

RoomKeeper& TheKeeper() {
    static RoomKeeper& keeper = *new RoomKeeper;
    return keeper;
}

void KeepTheRoom(Room& room) { KeepRoom(TheKeeper(), room); }

ino_t InodeOf(int fd) {
    struct stat about{};
    return fd >= 0 && fstat(fd, &about) == 0 ? about.st_ino : 0;
}

void Store(int fd, const char* name) {
    const std::string state = std::string("FDSTORE=1\nFDNAME=") + name;
    sd_pid_notify_with_fds(0, 0, state.c_str(), &fd, 1);
}

void Unstore(const char* name) {
    const std::string state = std::string("FDSTOREREMOVE=1\nFDNAME=") + name;
    sd_notify(0, state.c_str());
}

void SayStatus(const std::string& line) {
    const std::string state = "STATUS=" + line;
    sd_notify(0, state.c_str());
}

// The running address, empty when the server does not run.
std::string ServedAddress(Handover& handover) {
    MutexLock hold(handover.lock);
    return handover.address;
}

// The room's counts for the status line; the lines, participants and refusals are
// counted again only when their version moved since `counts` was made.
struct StatusCounts {
    std::uint64_t ringVersion = 0, participantsVersion = 0, refusalsVersion = 0;
    int lines = 0, participants = 0, refused = 0;
    bool made = false;
};

std::string CurrentStatus(Handover& handover, StatusCounts& counts) {
    const std::string address = ServedAddress(handover);
    if (address.empty()) return {};
    Room& room = *handover.room;
    const std::uint64_t ring = RingVersion(*room.ring);
    if (!counts.made || ring != counts.ringVersion)
        counts.lines = static_cast<int>(ListRingLines(*room.ring).size());
    const std::uint64_t participants = ParticipantsVersion(*room.participants);
    if (!counts.made || participants != counts.participantsVersion)
        counts.participants = static_cast<int>(ListParticipants(*room.participants).size());
    const std::uint64_t refusals = RefusalsVersion(*room.refusals);
    if (!counts.made || refusals != counts.refusalsVersion)
        counts.refused = static_cast<int>(ListRefusalPrefixes(*room.refusals).size());
    counts = {ring, participants, refusals, counts.lines, counts.participants, counts.refused, true};
    return ServiceStatusLine(address, counts.lines, counts.participants, counts.refused);
}

// The status thread: says the line again when it has changed, looking once a
// kStatusEveryMilliseconds, until the process ends.
void StatusLoop(void*) {
    Handover& handover = TheHandover();
    StatusCounts counts;
    std::string said;
    for (;;) {
        poll(nullptr, 0, kStatusEveryMilliseconds);
        const std::string line = CurrentStatus(handover, counts);
        if (!line.empty() && line != said) {
            SayStatus(line);
            said = line;
        }
    }
}

// Without the thread the line is said at each start only.
void StartStatusThread() { StartDetachedThread(StatusLoop, nullptr, 256 * 1024, "kestavor-status"); }

// The memory file for the room from now on: the one handed over when its room was
// taken, otherwise a new one in the store in place of the refused one.
void KeepRoomFile(Handover& handover, Room& room, const RoomTaken& taken) {
    if (handover.roomFile < 0) {
        const int fd = CreateRoomFile();
        if (fd < 0) {
            const int error = errno;
            LogEvent(*room.log, LogKind::System, "%s", {RoomFileFailureRecord(error).c_str()});
            return;
        }
        handover.roomFile = fd;
    }
    StartKeeping(TheKeeper(), handover.roomFile, taken.sequence, taken.slot);
    // A whole state in the file before it goes into the store, so the store never holds
    // one that a next process would refuse.
    KeepRoom(TheKeeper(), room);
    if (!taken.taken) {
        Unstore(kRoomName);
        Store(handover.roomFile, kRoomName);
    }
    room.changed = KeepTheRoom;
}

std::string AddressText(const Settings& settings, std::uint16_t port) {
    std::string host = *settings.bindAddress.Get();
    if (host.empty()) host = "0.0.0.0";
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return host + ":" + std::to_string(port);
}

}  // namespace

std::string ServiceStatusLine(const std::string& address, int lines, int participants,
                              int refused) {
    return "listening on " + address + "; " + std::to_string(lines) + " lines, " +
           std::to_string(participants) + " participants, " + std::to_string(refused) +
           " refused";
}

void TakeHandover(Server& server, Room& room) {
    Handover& handover = TheHandover();
    handover.room = &room;
    const char* notify = std::getenv("NOTIFY_SOCKET");
    handover.managed = notify != nullptr && notify[0] != '\0';

    char** names = nullptr;
    const int handed = sd_listen_fds_with_names(1, &names);
    RoomTaken taken;
    bool roomSeen = false;
    bool socketSeen = false;
    for (int i = 0; i < handed; ++i) {
        const int fd = SD_LISTEN_FDS_START + i;
        const char* name = names != nullptr && names[i] != nullptr ? names[i] : "";
        if (std::strcmp(name, kRoomName) == 0 && !roomSeen) {
            roomSeen = true;
            taken = TakeRoom(room, fd);
            if (taken.taken && handover.managed) {
                handover.roomFile = fd;
                continue;
            }
        } else if (std::strcmp(name, kListenName) == 0 && !socketSeen) {
            socketSeen = true;
            if (TakeOverListeningSocket(server, fd)) {
                handover.storedSocket = InodeOf(fd);
                continue;
            }
        }
        close(fd);
    }
    if (names != nullptr) {
        for (int i = 0; i < handed; ++i) std::free(names[i]);
        std::free(names);
    }
    if (!handover.managed) return;
    KeepRoomFile(handover, room, taken);
    StartStatusThread();
}

void AfterStart(Server& server, const StartResult& result) {
    Handover& handover = TheHandover();
    if (!handover.managed) return;
    const int listening = ListeningDescriptor(server);
    const ino_t socket = InodeOf(listening);
    if (socket != handover.storedSocket) {
        if (handover.storedSocket != 0) Unstore(kListenName);
        if (listening >= 0) Store(listening, kListenName);
        handover.storedSocket = socket;
    }
    if (!result) {
        {
            MutexLock hold(handover.lock);
            handover.address.clear();
        }
        SayStatus("cannot start on port " + std::to_string(result.port) + " (see the log)");
        return;
    }
    {
        MutexLock hold(handover.lock);
        handover.address = AddressText(*server.room->settings, result.port);
    }
    StatusCounts counts;
    const std::string line = CurrentStatus(handover, counts);
    if (!handover.ready) {
        handover.ready = true;
        sd_notify(0, ("READY=1\nSTATUS=" + line).c_str());
    } else {
        SayStatus(line);
    }
}

void BeforeStop(Server& server) {
    Handover& handover = TheHandover();
    if (!handover.managed) return;
    sd_notify(0, "STOPPING=1");
    StopAccepting(server);
    WaitForWorkers(server, kStopGraceMilliseconds);
}
