// zelkov-sim: the system on an emulated PC.  The process entry is here; the
// system's own main is renamed zelkov_main when it is built for this launcher.
#include <string>
#include <vector>

#include "launcher/sim_session.h"

int zelkov_main(int argc, char** argv);

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    return hosted::launch(args, zelkov_main);
}
