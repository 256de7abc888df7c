// A stand-in process for the haltapp tests and benchmark, copied under the
// names the tests need ("faxdesk", "faxdesk.exe", ...). It sleeps for the given
// number of seconds (default 60, at most 600) and exits with code 7, so an exit
// code of 0 shows that it was terminated.

#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 60;
    if (seconds < 1 || seconds > 600)
        seconds = 60;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 7;
}
