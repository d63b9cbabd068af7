/* The benchmark's load: closed-loop clients that open a connection, send one request,
 * read the reply until the server closes, close, and start over at once, as a browser
 * does with a server that ends every page by closing the connection. Latency is taken
 * from connect() to the server's close, so the handshake and the accept are counted.
 *
 * wrk is not used for this because Debian's wrk 4.1.0 mishandles a reply that ends with
 * the close: it reconnects twice per reply and counts a read error, so a server whose
 * pages carry no Content-Length sees two connections per request.
 *
 *   load -p PORT -r REQUEST_FILE -c CONNS -t THREADS -d SECONDS [-T TIMEOUT_SECONDS]
 *
 * Prints one line: requests=N seconds=S rps=X p50_us=.. p90_us=.. p99_us=.. p999_us=..
 * max_us=.. errors=E (connect failures, resets, empty replies, replies neither 2xx nor 304,
 * timeouts). Requests still open when the time is up are waited for (up to the timeout)
 * and count in the latencies, so a slow tail, such as a handshake the server's full listen
 * queue made the client retry a second later, is never cut off; only replies within the
 * time count in rps. Loopback only.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static struct sockaddr_in target;
static char *request;
static size_t request_length;
static double duration = 2.0, timeout = 5.0;

struct conn {
    int fd;
    int writing;      /* 1 until the request is sent */
    size_t sent;
    size_t received;
    char status[16];  /* the first bytes of the reply */
    double start;
};

struct worker {
    pthread_t thread;
    int conns;
    uint32_t *samples; /* microseconds per completed request */
    size_t count, capacity;
    size_t in_time;    /* of those, completed before the end of the run */
    uint64_t errors;
    double end;
};

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static void record(struct worker *w, double micros, int in_time) {
    w->in_time += (size_t)in_time;
    if (w->count == w->capacity) {
        size_t capacity = w->capacity ? w->capacity * 2 : 65536;
        uint32_t *grown = realloc(w->samples, capacity * sizeof *grown);
        if (!grown) return;
        w->samples = grown;
        w->capacity = capacity;
    }
    w->samples[w->count++] = micros > 4e9 ? 4000000000u : (uint32_t)micros;
}

/* Opens c's next connection; on failure c->fd stays -1 and the caller retries later. */
static void open_conn(int epoll, struct worker *w, struct conn *c) {
    c->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    c->writing = 1;
    c->sent = c->received = 0;
    c->start = now();
    if (c->fd < 0) {
        w->errors++;
        return;
    }
    if (connect(c->fd, (struct sockaddr *)&target, sizeof target) != 0 &&
        errno != EINPROGRESS) {
        w->errors++;
        close(c->fd);
        c->fd = -1;
        return;
    }
    struct epoll_event e = {.events = EPOLLOUT, .data.ptr = c};
    epoll_ctl(epoll, EPOLL_CTL_ADD, c->fd, &e);
}

static void close_conn(int epoll, struct conn *c) {
    epoll_ctl(epoll, EPOLL_CTL_DEL, c->fd, NULL);
    close(c->fd);
    c->fd = -1;
}

/* Advances c on a readiness event; returns 1 when its request is over (done or failed). */
static int step(int epoll, struct worker *w, struct conn *c, uint32_t events) {
    if (c->writing) {
        ssize_t n = send(c->fd, request + c->sent, request_length - c->sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN) return 0;
            w->errors++;
            return 1;
        }
        c->sent += (size_t)n;
        if (c->sent == request_length) {
            c->writing = 0;
            struct epoll_event e = {.events = EPOLLIN, .data.ptr = c};
            epoll_ctl(epoll, EPOLL_CTL_MOD, c->fd, &e);
        }
        return 0;
    }
    (void)events;
    char buffer[65536];
    for (;;) {
        ssize_t n = recv(c->fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            for (ssize_t i = 0; i < n && c->received + (size_t)i < sizeof c->status - 1; i++)
                c->status[c->received + (size_t)i] = buffer[i];
            c->received += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EAGAIN) return 0;
        if (n < 0) {
            w->errors++; /* reset */
            return 1;
        }
        /* The server closed: the reply is complete. */
        size_t kept = c->received < sizeof c->status - 1 ? c->received : sizeof c->status - 1;
        c->status[kept] = 0;
        /* 304: an unchanged page, answered from what the client holds (bench/conditional). */
        if (kept >= 10 && strncmp(c->status, "HTTP/1.", 7) == 0 &&
            (c->status[9] == '2' || strncmp(c->status + 9, "304", 3) == 0))
            record(w, (now() - c->start) * 1e6, now() < w->end);
        else
            w->errors++;
        return 1;
    }
}

static void *run(void *arg) {
    struct worker *w = arg;
    int epoll = epoll_create1(0);
    struct conn *conns = calloc((size_t)w->conns, sizeof *conns);
    double end = w->end = now() + duration;
    for (int i = 0; i < w->conns; i++) open_conn(epoll, w, &conns[i]);
    struct epoll_event events[256];
    for (int open = w->conns; (now() < end || open > 0) && now() < end + timeout;) {
        int n = epoll_wait(epoll, events, 256, 10);
        for (int i = 0; i < n; i++) {
            struct conn *c = events[i].data.ptr;
            if (c->fd >= 0 && step(epoll, w, c, events[i].events)) {
                close_conn(epoll, c);
                if (now() < end) open_conn(epoll, w, c);
            }
        }
        double t = now();
        open = 0;
        for (int i = 0; i < w->conns; i++) {
            struct conn *c = &conns[i];
            if (c->fd >= 0 && t - c->start > timeout) {
                w->errors++;
                close_conn(epoll, c);
            }
            if (c->fd < 0 && t < end) open_conn(epoll, w, c);
            open += c->fd >= 0;
        }
    }
    for (int i = 0; i < w->conns; i++) {
        if (conns[i].fd >= 0) {
            w->errors++; /* still unanswered after the timeout */
            close(conns[i].fd);
        }
    }
    free(conns);
    close(epoll);
    return NULL;
}

static int by_value(const void *a, const void *b) {
    uint32_t x = *(const uint32_t *)a, y = *(const uint32_t *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    int port = 0, conns = 1, threads = 1, opt;
    const char *request_file = NULL;
    while ((opt = getopt(argc, argv, "p:r:c:t:d:T:")) != -1) {
        switch (opt) {
        case 'p': port = atoi(optarg); break;
        case 'r': request_file = optarg; break;
        case 'c': conns = atoi(optarg); break;
        case 't': threads = atoi(optarg); break;
        case 'd': duration = atof(optarg); break;
        case 'T': timeout = atof(optarg); break;
        default: return 2;
        }
    }
    if (!port || !request_file || conns < 1 || threads < 1 || duration <= 0) {
        fprintf(stderr, "usage: load -p PORT -r REQUEST_FILE -c CONNS -t THREADS -d SECONDS\n");
        return 2;
    }
    if (threads > conns) threads = conns;
    FILE *f = fopen(request_file, "rb");
    if (!f) {
        perror(request_file);
        return 1;
    }
    static char bytes[65536];
    request_length = fread(bytes, 1, sizeof bytes, f);
    fclose(f);
    request = bytes;
    target.sin_family = AF_INET;
    target.sin_port = htons((uint16_t)port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    struct worker *workers = calloc((size_t)threads, sizeof *workers);
    for (int i = 0; i < threads; i++) {
        workers[i].conns = conns / threads + (i < conns % threads);
        pthread_create(&workers[i].thread, NULL, run, &workers[i]);
    }
    size_t total = 0, in_time = 0;
    uint64_t errors = 0;
    for (int i = 0; i < threads; i++) {
        pthread_join(workers[i].thread, NULL);
        total += workers[i].count;
        in_time += workers[i].in_time;
        errors += workers[i].errors;
    }
    uint32_t *all = malloc((total ? total : 1) * sizeof *all);
    size_t at = 0;
    for (int i = 0; i < threads; i++) {
        memcpy(all + at, workers[i].samples, workers[i].count * sizeof *all);
        at += workers[i].count;
        free(workers[i].samples);
    }
    qsort(all, total, sizeof *all, by_value);
#define PCT(p) (total ? all[(size_t)((total - 1) * (p))] : 0)
    printf("requests=%zu seconds=%.3f rps=%.1f p50_us=%u p90_us=%u p99_us=%u p999_us=%u "
           "max_us=%u errors=%llu\n", total, duration, in_time / duration, PCT(0.50), PCT(0.90),
           PCT(0.99), PCT(0.999), total ? all[total - 1] : 0, (unsigned long long)errors);
    free(all);
    free(workers);
    return 0;
}
