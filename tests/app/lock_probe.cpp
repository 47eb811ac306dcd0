// Test helper: tries to take the single-instance lock in the folder given as the first argument,
// prints "won" or "lost", and when it won holds the lock until its standard input closes. It never
// releases the lock file itself, as a crashed instance would not.

#include <unistd.h>

#include <QString>
#include <cstdio>

#include "app/single_instance_lock.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    tarvex::SingleInstanceLock lock;
    const bool won = lock.acquire(QString::fromLocal8Bit(argv[1]));
    std::printf("%s\n", won ? "won" : "lost");
    std::fflush(stdout);
    if (won) {
        char c;
        while (::read(0, &c, 1) > 0) {
        }
    }
    return 0;
}
