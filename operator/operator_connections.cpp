// Each connection is first asked for its credentials, then read until its request line is
// whole, then written until its reply is taken, each stage under a deadline of its own;
// the poll() that waits for any of them waits for the stop event too.
#include "operator/operator_connections.h"

#include <errno.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "operator/operator_requests.h"
#include "operator/operator_socket.h"
#include "platform/codepage.h"
#include "platform/error_text.h"
#include "platform/poll_span.h"
#include "platform/socket_receive.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStageTime = std::chrono::seconds(kOperatorRequestSeconds);

struct Connection {
    int fd = -1;
    Clock::time_point deadline;
    bool replying = false;
    std::string actor;    // for the records, once the credentials are read
    std::string request;  // read so far, while not replying
    std::string reply;    // the reply's bytes, once replying
    std::size_t sent = 0;
};

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(4096);
    struct group entry {};
    struct group* found = nullptr;
    getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
    return found != nullptr ? std::string(found->gr_name) : std::to_string(gid);
}

// Whether the peer is in `group`: as its primary group or one of the supplementary groups
// its credentials carried when it connected.
bool InGroup(int connection, gid_t group, gid_t primary) {
    if (primary == group) return true;
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 2; ++attempt) {
        socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (getsockopt(connection, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
            groups.resize(length / sizeof(gid_t));
            for (gid_t member : groups)
                if (member == group) return true;
            return false;
        }
        if (errno != ERANGE) return false;
        groups.resize(length / sizeof(gid_t) + 1);
    }
    return false;
}

// The peer's credentials: the actor's name (for the records), or why it is not answered.
bool Allowed(int connection, const OperatorSocket& socket, std::string& actor, std::string& why) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        why = SystemReason("getsockopt SO_PEERCRED");
        return false;
    }
    actor = OperatorActor(peer.uid);
    if (peer.uid == 0 || peer.uid == geteuid() || InGroup(connection, socket.group, peer.gid) ||
        (socket.operators && InGroup(connection, socket.operatorGroup, peer.gid)))
        return true;
    std::string groups = GroupName(socket.group);
    if (socket.operators && socket.operatorGroup != socket.group)
        groups += " または " + GroupName(socket.operatorGroup);
    why = Cp932ToUtf8(actor) + " はこのルームを操作できません: できるのは root、サーバーのユーザー (uid " +
          std::to_string(geteuid()) + ") とグループ " + groups + " の一員だけです";
    return false;
}

void Reply(Connection& connection, const OperatorReply& reply) {
    connection.replying = true;
    connection.reply = ReplyBytes(reply);
    connection.request.clear();
    connection.deadline = Clock::now() + kStageTime;
}

void Refuse(Connection& connection, const char* why) { Reply(connection, {false, {}, std::string(why) + "\n"}); }

Connection Accepted(const OperatorSocket& socket, int fd) {
    Connection connection;
    connection.fd = fd;
    connection.deadline = Clock::now() + kStageTime;
    std::string why;
    if (!Allowed(fd, socket, connection.actor, why)) Reply(connection, {false, {}, why + "\n"});
    return connection;
}

// Takes what the client sent, and answers once its request line is whole.
void ReadSome(const OperatorSocket& socket, Connection& connection) {
    char buffer[kOperatorRequestBytes];
    const std::size_t room = kOperatorRequestBytes - connection.request.size();
    const long got = Receive(connection.fd, buffer, std::min(room, sizeof buffer));
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) return Refuse(connection, "要求が途中で切れています");
    connection.request.append(buffer, static_cast<std::size_t>(got));
    const std::size_t end = connection.request.find('\n');
    if (end != std::string::npos) {
        const std::string_view line = std::string_view(connection.request).substr(0, end);
        Reply(connection, AnswerOperator(*socket.room, line, connection.actor.c_str()));
    } else if (connection.request.size() == kOperatorRequestBytes) {
        Refuse(connection, "要求が長すぎます");
    }
}

// Sends what the client takes now; false once the reply is all sent or cannot be.
bool WriteSome(Connection& connection) {
    const ssize_t put = send(connection.fd, connection.reply.data() + connection.sent,
                             connection.reply.size() - connection.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put < 0) return errno == EAGAIN || errno == EINTR;
    connection.sent += static_cast<std::size_t>(put);
    return connection.sent < connection.reply.size();
}

// One wake-up's work on `connection`; false when it is to be closed.
bool Advance(const OperatorSocket& socket, Connection& connection, short events) {
    if (!connection.replying) {
        if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) ReadSome(socket, connection);
        else if (Clock::now() >= connection.deadline) Refuse(connection, "時間内に要求が届きませんでした");
        // A reply made just now is tried at once: most fit the socket's buffer whole.
        return !connection.replying || WriteSome(connection);
    }
    if (Clock::now() >= connection.deadline) return false;
    return (events & (POLLOUT | POLLHUP | POLLERR)) == 0 || WriteSome(connection);
}

// Accepts one client when one waits; a failed accept (a client gone before it was taken,
// no descriptor left) leaves the next one to the next wake-up, and a lasting failure
// pauses the listener for a moment so that it does not spin.
void AcceptOne(const OperatorSocket& socket, std::vector<Connection>& connections,
               Clock::time_point& pausedUntil) {
    const int fd = accept4(socket.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
        connections.push_back(Accepted(socket, fd));
        if (connections.back().replying && !WriteSome(connections.back())) {
            close(fd);
            connections.pop_back();
        }
    } else if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
        pausedUntil = Clock::now() + std::chrono::milliseconds(100);
    }
}

}  // namespace

void ServeOperatorConnections(void* argument) {
    const OperatorSocket& socket = *static_cast<const OperatorSocket*>(argument);
    std::vector<Connection> connections;
    connections.reserve(kOperatorConnectionsAtOnce);
    Clock::time_point pausedUntil{};
    std::vector<pollfd> waits;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const bool accepting = connections.size() < kOperatorConnectionsAtOnce && now >= pausedUntil;
        Clock::time_point wake = accepting ? Clock::time_point::max() : pausedUntil;
        waits.assign({{socket.stop->fd, POLLIN, 0}, {accepting ? socket.listener : -1, POLLIN, 0}});
        for (const Connection& connection : connections) {
            waits.push_back({connection.fd, static_cast<short>(connection.replying ? POLLOUT : POLLIN), 0});
            wake = std::min(wake, connection.deadline);
        }
        const int timeout = wake == Clock::time_point::max() ? -1 : PollSpanUntil(wake, now).milliseconds;
        const int ready = poll(waits.data(), waits.size(), timeout);
        if (ready < 0 && errno != EINTR) break;
        if ((waits[0].revents & POLLIN) != 0) break;
        for (std::size_t at = connections.size(); at-- > 0;) {
            if (Advance(socket, connections[at], ready > 0 ? waits[at + 2].revents : 0)) continue;
            close(connections[at].fd);
            connections.erase(connections.begin() + static_cast<long>(at));
        }
        if (ready > 0 && (waits[1].revents & POLLIN) != 0) AcceptOne(socket, connections, pausedUntil);
    }
    for (const Connection& connection : connections) close(connection.fd);
}
