/* The floor of the benchmark: what one connection per request costs on loopback and
 * nothing more. One thread, blocking accept, one read, one write of a fixed reply, close.
 * The reply is read from a file at start so that it has exactly the size of the page the
 * room serves.
 *
 *   floor PORT REPLY_FILE      listens on 127.0.0.1:PORT until killed
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s PORT REPLY_FILE\n", argv[0]);
        return 2;
    }
    FILE *file = fopen(argv[2], "rb");
    if (!file) {
        perror(argv[2]);
        return 1;
    }
    static char reply[1 << 20];
    size_t length = fread(reply, 1, sizeof reply, file);
    fclose(file);

    signal(SIGPIPE, SIG_IGN);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)atoi(argv[1]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, (struct sockaddr *)&address, sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0) {
        perror("bind/listen");
        return 1;
    }
    for (;;) {
        int connection = accept(listener, NULL, NULL);
        if (connection < 0) continue;
        char request[8192];
        if (read(connection, request, sizeof request) > 0) {
            size_t sent = 0;
            while (sent < length) {
                ssize_t n = write(connection, reply + sent, length - sent);
                if (n <= 0) break;
                sent += (size_t)n;
            }
        }
        close(connection);
    }
}
