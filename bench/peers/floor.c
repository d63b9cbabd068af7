/* The floor and the ceiling of the benchmark: what one connection per request costs on
 * loopback and nothing more. Blocking accept, one read, one write of a fixed reply,
 * close; nothing is parsed. The reply is read from a file at start so that it has
 * exactly the size of the page the room serves.
 *
 *   floor PORT REPLY_FILE           the floor: one thread
 *   floor PORT REPLY_FILE ceiling   the ceiling: the same on every core it may run on
 *                                   (its affinity), one thread per core, each with a listening socket of its own on the
 *                                   same port (SO_REUSEPORT: the kernel spreads the
 *                                   handshakes over them, so no accept is shared) that
 *                                   hands over a connection only once its request is in
 *                                   (TCP_DEFER_ACCEPT), so no thread waits for a request
 *                                   while others queue: what the machine allows
 *
 * Listens on 127.0.0.1:PORT until killed.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

static char reply[1 << 20];
static size_t reply_length;
static struct sockaddr_in address;

static int open_listener(int ceiling) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (ceiling) {
        int defer = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer, sizeof defer);
        /* Inherited by every connection: one that never sends (the benchmark's idle
         * ones) ends its read after a second instead of stopping its thread for good. */
        struct timeval second = {1, 0};
        setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
    }
    if (listener < 0 || bind(listener, (struct sockaddr *)&address, sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0) {
        perror("floor: bind/listen");
        exit(1);
    }
    return listener;
}

static void *serve(void *arg) {
    int listener = *(int *)arg;
    for (;;) {
        int connection = accept(listener, NULL, NULL);
        if (connection < 0) continue;
        char request[8192];
        if (read(connection, request, sizeof request) > 0) {
            size_t sent = 0;
            while (sent < reply_length) {
                ssize_t n = write(connection, reply + sent, reply_length - sent);
                if (n <= 0) break;
                sent += (size_t)n;
            }
        }
        close(connection);
    }
    return NULL;
}

int main(int argc, char **argv) {
    int ceiling = argc == 4 && strcmp(argv[3], "ceiling") == 0;
    if (argc != 3 && !ceiling) {
        fprintf(stderr, "usage: %s PORT REPLY_FILE [ceiling]\n", argv[0]);
        return 2;
    }
    FILE *file = fopen(argv[2], "rb");
    if (!file) {
        perror(argv[2]);
        return 1;
    }
    reply_length = fread(reply, 1, sizeof reply, file);
    fclose(file);
    cpu_set_t cores;
    long threads = 1;
    if (ceiling) threads = sched_getaffinity(0, sizeof cores, &cores) == 0
                               ? CPU_COUNT(&cores) : sysconf(_SC_NPROCESSORS_ONLN);
    if (threads < 1) threads = 1;

    signal(SIGPIPE, SIG_IGN);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)atoi(argv[1]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    /* Every listener is bound before any thread starts, so the first connections are
     * already spread over all of them. */
    int *listeners = calloc((size_t)threads, sizeof *listeners);
    for (long i = 0; i < threads; i++) listeners[i] = open_listener(ceiling);
    pthread_t thread;
    for (long i = 1; i < threads; i++) pthread_create(&thread, NULL, serve, &listeners[i]);
    serve(&listeners[0]);
}
