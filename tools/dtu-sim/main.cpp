// dtu-sim: plays the DTU on a pseudo-terminal or a serial port.
#include "Options.h"
#include "Sim.h"

#include <csignal>

namespace {
void onHup(int) { g_hup = 1; }
void onStop(int) { g_stop = 1; }
} // namespace

int main(int argc, char **argv)
{
    const Options o = parseOptions(argc, argv);
    std::signal(SIGHUP, onHup);
    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
    Sim sim(o);
    if (!sim.start())
        return 1;
    return sim.run();
}
