/* A C host that ends the way C programs end while the C library is still in use, run against
 * a simulated module on COM3 (run_c_program.sh sets it up):
 *   c_exit_host return-while-polling
 *       a second thread opens COM3, reads channel 0 and closes it, without end; main returns
 *       once that thread has COM3 open, so the process exits while it is inside the library.
 *   c_exit_host stop-poller-at-exit
 *       the same thread, and an atexit() handler registered at the start of main that stops
 *       it and waits for it: its last open, read and close run while the process exits.
 *   c_exit_host close-at-exit
 *       registers an atexit() handler at the start of main, opens COM3 and returns; the
 *       handler closes the handle and checks that the port is free again.
 * Exit status 0 when the exit went well. */
#define _DEFAULT_SOURCE /* flock */

#include "tessaro_c.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t opened = PTHREAD_COND_INITIALIZER;
static int opens = 0;
static int stopping = 0;
static pthread_t poller;

static int poller_may_go_on(void) {
    int go_on;
    pthread_mutex_lock(&lock);
    go_on = !stopping;
    pthread_mutex_unlock(&lock);
    return go_on;
}

static void* poll_com3(void* unused) {
    (void)unused;
    while (poller_may_go_on()) {
        tessaro_module module = TESSARO_NO_MODULE;
        double value = 0;
        /* Once the process is exiting, opens fail: the loop goes on regardless. */
        if (tessaro_open("COM3", &module, NULL) != TESSARO_STATUS_SUCCESS)
            continue;
        pthread_mutex_lock(&lock);
        ++opens;
        pthread_cond_signal(&opened);
        pthread_mutex_unlock(&lock);
        tessaro_read_value(module, 0, &value);
        tessaro_close(module);
    }
    return NULL;
}

static void stop_poller(void) {
    pthread_mutex_lock(&lock);
    stopping = 1;
    pthread_mutex_unlock(&lock);
    pthread_join(poller, NULL);
}

static int return_while_polling(int stop_at_exit) {
    if (stop_at_exit && atexit(stop_poller) != 0)
        return 3;
    if (pthread_create(&poller, NULL, poll_com3, NULL) != 0)
        return 3;
    if (!stop_at_exit)
        pthread_detach(poller);
    pthread_mutex_lock(&lock);
    while (opens == 0)
        pthread_cond_wait(&opened, &lock);
    pthread_mutex_unlock(&lock);
    /* The poller holds COM3 open and is reading it now. */
    return 0;
}

static tessaro_module held = TESSARO_NO_MODULE;

/* Whether another program could take the port now: its lock is free. */
static int com3_is_free(void) {
    const char* dir = getenv("TESSARO_PORT_DIR");
    char path[4096];
    int fd;
    int free_now;
    if (!dir || snprintf(path, sizeof path, "%s/COM3", dir) >= (int)sizeof path)
        return 0;
    fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return 0;
    free_now = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free_now;
}

static void close_held(void) {
    const tessaro_status status = tessaro_close(held);
    if (status != TESSARO_STATUS_SUCCESS) {
        fprintf(stderr, "close at exit: status %d\n", (int)status);
        _exit(4);
    }
    if (!com3_is_free()) {
        fprintf(stderr, "close at exit: COM3 is still held\n");
        _exit(5);
    }
}

static int close_at_exit(void) {
    if (atexit(close_held) != 0)
        return 3;
    if (tessaro_open("COM3", &held, NULL) != TESSARO_STATUS_SUCCESS) {
        fprintf(stderr, "cannot open COM3\n");
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "return-while-polling") == 0)
        return return_while_polling(0);
    if (argc == 2 && strcmp(argv[1], "stop-poller-at-exit") == 0)
        return return_while_polling(1);
    if (argc == 2 && strcmp(argv[1], "close-at-exit") == 0)
        return close_at_exit();
    fprintf(stderr, "usage: c_exit_host return-while-polling|stop-poller-at-exit|close-at-exit\n");
    return 2;
}
