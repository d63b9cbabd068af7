/* The ceiling of the benchmark: what one connection per request on loopback can reach on
 * this machine. One thread per core, each with a listening socket of its own on the same
 * port (SO_REUSEPORT: the kernel spreads the handshakes over them, so no accept is
 * shared) and an epoll loop of its own: accept everything queued, read the request,
 * write a fixed reply, close. Nothing is parsed; the reply is read from a file at start so
 * that it has exactly the size of the page the room serves.
 *
 *   ceiling PORT REPLY_FILE [THREADS]    listens on 127.0.0.1:PORT until killed
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

static char reply[1 << 20];
static size_t reply_length;
static struct sockaddr_in address;

static int open_listener(void) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    if (listener < 0 || bind(listener, (struct sockaddr *)&address, sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0) {
        perror("ceiling: bind/listen");
        exit(1);
    }
    return listener;
}

/* Reads the request and answers it; 0 when the connection must wait for its request.
 * The connection blocks, so that a page larger than the socket buffer is written whole;
 * only the read does not wait. */
static int answer(int connection) {
    char request[8192];
    ssize_t n = recv(connection, request, sizeof request, MSG_DONTWAIT);
    if (n < 0 && errno == EAGAIN) return 0;
    if (n > 0) {
        size_t sent = 0;
        while (sent < reply_length) {
            ssize_t m = write(connection, reply + sent, reply_length - sent);
            if (m <= 0) break;
            sent += (size_t)m;
        }
    }
    close(connection);
    return 1;
}

static void *serve(void *arg) {
    int listener = *(int *)arg;
    int epoll = epoll_create1(0);
    struct epoll_event e = {.events = EPOLLIN, .data.fd = listener};
    epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &e);
    struct epoll_event events[256];
    for (;;) {
        int ready = epoll_wait(epoll, events, 256, -1);
        for (int i = 0; i < ready; i++) {
            int fd = events[i].data.fd;
            if (fd != listener) {
                answer(fd);  /* closing it also takes it out of the epoll set */
                continue;
            }
            for (;;) {
                int connection = accept(listener, NULL, NULL);
                if (connection < 0) break;
                if (answer(connection)) continue;
                struct epoll_event wait = {.events = EPOLLIN, .data.fd = connection};
                epoll_ctl(epoll, EPOLL_CTL_ADD, connection, &wait);
            }
        }
    }
    return NULL;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s PORT REPLY_FILE [THREADS]\n", argv[0]);
        return 2;
    }
    FILE *file = fopen(argv[2], "rb");
    if (!file) {
        perror(argv[2]);
        return 1;
    }
    reply_length = fread(reply, 1, sizeof reply, file);
    fclose(file);
    long threads = argc > 3 ? atol(argv[3]) : sysconf(_SC_NPROCESSORS_ONLN);
    if (threads < 1) threads = 1;

    signal(SIGPIPE, SIG_IGN);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)atoi(argv[1]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    /* Every listener is bound before any thread starts, so the first connections are
     * already spread over all of them. */
    int *listeners = calloc((size_t)threads, sizeof *listeners);
    for (long i = 0; i < threads; i++) listeners[i] = open_listener();
    pthread_t thread;
    for (long i = 1; i < threads; i++) pthread_create(&thread, NULL, serve, &listeners[i]);
    serve(&listeners[0]);
}
