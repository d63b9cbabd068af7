/* An audience of open Talk pages: PAGES simulated pages, each polling GET /log once a
 * second as the sample room's script does (the next poll a second after the last reply,
 * If-None-Match with the ETag of the last full page), each poll a connection of its own
 * (HTTP/1.0, read to the close). Meanwhile one poster posts a line "markK" every
 * POST_EVERY seconds; each page that then gets a full page holding markK counts the
 * time from that post's reply to its own reply: the line's time to screen.
 *
 *   audience -p POLL_PORT -q POST_PORT -n PAGES -d SECONDS [-e POST_EVERY]
 *
 * Prints one line: polls= full= unchanged= errors= posts= seen= p50_ms= p90_ms= max_ms=
 * (of the times to screen; seen counts page-and-line pairs). Loopback only; bounded by
 * SECONDS plus a second.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define MAX_REPLY (64 * 1024)
#define MAX_POSTS 1024

struct page {
    int fd;
    double next;        /* when the next poll starts */
    int sent;
    size_t got;
    char tag[96];
    int seen;           /* the highest mark it has shown */
    char *reply;
};

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static int connect_to(int port) {
    struct sockaddr_in to = {.sin_family = AF_INET, .sin_port = htons(port)};
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, (struct sockaddr *)&to, sizeof to) < 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

/* A post of markK, blocking: the time its reply ended, or 0 when it failed. */
static double post(int port, int k) {
    struct sockaddr_in to = {.sin_family = AF_INET, .sin_port = htons(port)};
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct timeval limit = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (fd < 0 || connect(fd, (struct sockaddr *)&to, sizeof to) < 0) {
        if (fd >= 0) close(fd);
        return 0;
    }
    char body[64], req[512];
    int bl = snprintf(body, sizeof body, "Name=bench&Msg=mark%d.&Col=0", k);
    int rl = snprintf(req, sizeof req,
                      "POST /log HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: "
                      "application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n%s",
                      bl, body);
    if (send(fd, req, rl, MSG_NOSIGNAL) != rl) { close(fd); return 0; }
    char buf[16384];
    ssize_t n, total = 0;
    int ok = 0;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
        if (total == 0 && n > 12 && memcmp(buf + 9, "200", 3) == 0) ok = 1;
        total += n;
    }
    close(fd);
    return ok ? now() : 0;
}

static double delays[1 << 22];
static long delay_count;

static int by_value(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char **argv) {
    int poll_port = 0, post_port = 0, pages = 100;
    double seconds = 10, post_every = 2;
    for (int c; (c = getopt(argc, argv, "p:q:n:d:e:")) != -1;) {
        if (c == 'p') poll_port = atoi(optarg);
        if (c == 'q') post_port = atoi(optarg);
        if (c == 'n') pages = atoi(optarg);
        if (c == 'd') seconds = atof(optarg);
        if (c == 'e') post_every = atof(optarg);
    }
    struct rlimit files = {pages + 64, pages + 64};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    struct page *all = calloc(pages, sizeof *all);
    int ep = epoll_create1(EPOLL_CLOEXEC);
    const double start = now(), end = start + seconds;
    srand(7);
    for (int i = 0; i < pages; ++i) {
        all[i].fd = -1;
        all[i].next = start + (double)rand() / RAND_MAX;
        all[i].reply = malloc(MAX_REPLY + 1);
    }
    double posted[MAX_POSTS] = {0};
    int posts = 0;
    double next_post = start + 1;
    long polls = 0, full = 0, unchanged = 0, errors = 0;
    int open_now = 0;
    while (now() < end || open_now > 0) {
        double t = now();
        if (t > end + 1) break;
        if (t < end && t >= next_post && posts + 1 < MAX_POSTS) {
            double done = post(post_port, posts + 1);
            if (done > 0) posted[++posts] = done;
            next_post += post_every;
        }
        for (int i = 0; i < pages && t < end; ++i) {  /* polls that are due */
            struct page *p = &all[i];
            if (p->fd >= 0 || p->next > t) continue;
            p->fd = connect_to(poll_port);
            if (p->fd < 0) { ++errors; p->next = t + 1; continue; }
            p->sent = 0;
            p->got = 0;
            ++open_now;
            struct epoll_event ev = {.events = EPOLLOUT | EPOLLIN, .data.u32 = (unsigned)i};
            epoll_ctl(ep, EPOLL_CTL_ADD, p->fd, &ev);
        }
        struct epoll_event ready[256];
        int n = epoll_wait(ep, ready, 256, 2);
        for (int r = 0; r < n; ++r) {
            struct page *p = &all[ready[r].data.u32];
            if (!p->sent) {
                char req[256];
                int len = p->tag[0]
                    ? snprintf(req, sizeof req, "GET /log HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                               "If-None-Match: %s\r\n\r\n", p->tag)
                    : snprintf(req, sizeof req, "GET /log HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
                if (send(p->fd, req, len, MSG_NOSIGNAL) != len) goto failed;
                p->sent = 1;
                struct epoll_event ev = {.events = EPOLLIN, .data.u32 = ready[r].data.u32};
                epoll_ctl(ep, EPOLL_CTL_MOD, p->fd, &ev);
                continue;
            }
            ssize_t got = recv(p->fd, p->reply + p->got, MAX_REPLY - p->got, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got < 0) goto failed;
            if (got > 0) { p->got += got; if (p->got < MAX_REPLY) continue; }
            /* the close: the reply is whole */
            p->reply[p->got] = 0;
            close(p->fd);
            p->fd = -1;
            --open_now;
            ++polls;
            double at = now();
            p->next = at + 1;
            if (p->got > 12 && memcmp(p->reply + 9, "304", 3) == 0) { ++unchanged; continue; }
            if (p->got < 12 || memcmp(p->reply + 9, "200", 3) != 0) { ++errors; continue; }
            ++full;
            char *head_end = memmem(p->reply, p->got, "\r\n\r\n", 4);
            for (char *line = p->reply; head_end && line < head_end;) {
                char *eol = memmem(line, head_end - line + 2, "\r\n", 2);
                if (!eol) break;
                if (strncasecmp(line, "etag:", 5) == 0) {
                    char *v = line + 5;
                    while (*v == ' ') ++v;
                    size_t len = eol - v < 95 ? (size_t)(eol - v) : 95;
                    memcpy(p->tag, v, len);
                    p->tag[len] = 0;
                }
                line = eol + 2;
            }
            for (int k = posts; k > p->seen; --k) {
                char mark[32];
                int ml = snprintf(mark, sizeof mark, "mark%d.", k);
                if (!memmem(p->reply, p->got, mark, ml)) continue;
                for (int j = p->seen + 1; j <= k; ++j)
                    if (delay_count < (long)(sizeof delays / sizeof *delays))
                        delays[delay_count++] = at - posted[j];
                p->seen = k;
                break;
            }
            continue;
        failed:
            close(p->fd);
            p->fd = -1;
            --open_now;
            ++errors;
            p->next = now() + 1;
        }
    }
    qsort(delays, delay_count, sizeof *delays, by_value);
    double p50 = delay_count ? delays[delay_count / 2] : 0;
    double p90 = delay_count ? delays[delay_count * 9 / 10] : 0;
    double mx = delay_count ? delays[delay_count - 1] : 0;
    printf("polls=%ld full=%ld unchanged=%ld errors=%ld posts=%d seen=%ld p50_ms=%.0f "
           "p90_ms=%.0f max_ms=%.0f\n", polls, full, unchanged, errors, posts, delay_count,
           p50 * 1000, p90 * 1000, mx * 1000);
    return 0;
}
