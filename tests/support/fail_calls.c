/* Preloaded into a program under test (LD_PRELOAD) to make some system
 * calls fail as a sick disk or an unusual file system would. ORVANTIS_FAIL
 * lists the failures, separated by ';':
 *
 *     CALL:ERROR:PART[:TIMES]
 *
 * CALL is open, fsync, fdatasync, flock, renameat2 or unlink; ERROR is
 * EIO, EINVAL, EBUSY, ENOSPC, ENOLCK, EOPNOTSUPP, EMFILE or ENFILE, or
 * KILL, which ends the process with SIGKILL right there (a crash at that
 * very step); PART is a piece of the path the call must be about (the
 * file's path for open, fsync, fdatasync and flock, the source for
 * renameat2); TIMES, when given, is how many such calls fail before the
 * rest succeed. Other calls go to the C library as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { max_rules = 8 };
/* Not an error: the process is killed at the call. */
enum { kill_process = -1 };
struct rule {
    char call[16];
    int error;
    char part[256];
    long times; /* -1: every time */
};
static struct rule rules[max_rules];
static int rule_count = -1;

static int error_named(const char* name) {
    if (strcmp(name, "EIO") == 0) return EIO;
    if (strcmp(name, "EINVAL") == 0) return EINVAL;
    if (strcmp(name, "EBUSY") == 0) return EBUSY;
    if (strcmp(name, "ENOSPC") == 0) return ENOSPC;
    if (strcmp(name, "ENOLCK") == 0) return ENOLCK;
    if (strcmp(name, "EOPNOTSUPP") == 0) return EOPNOTSUPP;
    if (strcmp(name, "EMFILE") == 0) return EMFILE;
    if (strcmp(name, "ENFILE") == 0) return ENFILE;
    if (strcmp(name, "KILL") == 0) return kill_process;
    return 0;
}

static void read_rules(void) {
    rule_count = 0;
    const char* text = getenv("ORVANTIS_FAIL");
    if (text == NULL) return;
    char copy[2048];
    snprintf(copy, sizeof copy, "%s", text);
    char* save = NULL;
    for (char* entry = strtok_r(copy, ";", &save); entry != NULL && rule_count < max_rules;
         entry = strtok_r(NULL, ";", &save)) {
        char error[16] = "", times[32] = "";
        struct rule* rule = &rules[rule_count];
        if (sscanf(entry, "%15[^:]:%15[^:]:%255[^:]:%31s", rule->call, error, rule->part, times) < 3) continue;
        rule->error = error_named(error);
        rule->times = times[0] != '\0' ? strtol(times, NULL, 10) : -1;
        if (rule->error != 0) ++rule_count;
    }
}

/* The error the call about path is to fail with, or 0. */
static int planned_failure(const char* call, const char* path) {
    if (rule_count < 0) read_rules();
    for (int i = 0; i < rule_count; ++i) {
        struct rule* rule = &rules[i];
        if (strcmp(rule->call, call) != 0 || path == NULL || strstr(path, rule->part) == NULL) continue;
        if (rule->times == 0) continue;
        if (rule->times > 0) --rule->times;
        if (rule->error == kill_process) kill(getpid(), SIGKILL);
        return rule->error;
    }
    return 0;
}

/* The C library's own function of that name (the next one after this
 * library), for the calls that are not to fail. */
typedef int (*descriptor_call)(int);
typedef int (*path_call)(const char*);
typedef int (*lock_call)(int, int);
typedef int (*open_call)(const char*, int, ...);
typedef int (*rename_call)(int, const char*, int, const char*, unsigned int);
static void next_function(const char* name, void* function, size_t size) {
    void* symbol = dlsym(RTLD_NEXT, name);
    memcpy(function, &symbol, size);
}

static int descriptor_failure(const char* call, int fd) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0) return 0;
    path[length] = '\0';
    return planned_failure(call, path);
}

/* open and open64 are one call on 64-bit systems; either name may be used. */
static int open_or_fail(const char* name, const char* path, int flags, va_list arguments) {
    mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
    int error = planned_failure("open", path);
    if (error != 0) {
        errno = error;
        return -1;
    }
    open_call real;
    next_function(name, &real, sizeof real);
    return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    int result = open_or_fail("open", path, flags, arguments);
    va_end(arguments);
    return result;
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    int result = open_or_fail("open64", path, flags, arguments);
    va_end(arguments);
    return result;
}

int fsync(int fd) {
    int error = descriptor_failure("fsync", fd);
    if (error != 0) {
        errno = error;
        return -1;
    }
    descriptor_call real;
    next_function("fsync", &real, sizeof real);
    return real(fd);
}

int fdatasync(int fd) {
    int error = descriptor_failure("fdatasync", fd);
    if (error != 0) {
        errno = error;
        return -1;
    }
    descriptor_call real;
    next_function("fdatasync", &real, sizeof real);
    return real(fd);
}

int flock(int fd, int operation) {
    int error = descriptor_failure("flock", fd);
    if (error != 0) {
        errno = error;
        return -1;
    }
    lock_call real;
    next_function("flock", &real, sizeof real);
    return real(fd, operation);
}

int renameat2(int from_directory, const char* from, int to_directory, const char* to, unsigned int flags) {
    int error = planned_failure("renameat2", from);
    if (error != 0) {
        errno = error;
        return -1;
    }
    rename_call real;
    next_function("renameat2", &real, sizeof real);
    return real(from_directory, from, to_directory, to, flags);
}

int unlink(const char* path) {
    int error = planned_failure("unlink", path);
    if (error != 0) {
        errno = error;
        return -1;
    }
    path_call real;
    next_function("unlink", &real, sizeof real);
    return real(path);
}
