// kvboard: the stand-in Beaglebone board server. It registers the board's eight RPC programs with
// the rpcbind of its own network namespace, serves the controller model's PHY over MDIO, answers
// discovery, and takes its faults from an append-only control file (see sim/README.md).
//   kvboard --name NAME [--devices TEXT] [--control FILE] [--log FILE] [--state FILE] [--ready FILE]
//           [--silent] [--slow-tcp]
#include <poll.h>
#include <rpc/rpc.h>
#include <signal.h>

#include <kvsim/model.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "board_server.h"

extern "C" {
void setup_prog_1(struct svc_req*, SVCXPRT*);
void i2c_prog_1(struct svc_req*, SVCXPRT*);
void mdio_prog_1(struct svc_req*, SVCXPRT*);
void jtag_prog_1(struct svc_req*, SVCXPRT*);
void gpio_prog_1(struct svc_req*, SVCXPRT*);
void keepalive_prog_1(struct svc_req*, SVCXPRT*);
void adc_prog_1(struct svc_req*, SVCXPRT*);
void thermal_prog_1(struct svc_req*, SVCXPRT*);
}

namespace boardsim {

namespace {

Settings theSettings;
std::atomic<bool> stopping{false};

struct Program {
    rpcprog_t number;
    void (*dispatch)(struct svc_req*, SVCXPRT*);
};

const Program Programs[] = {
    {SETUP_PROG, setup_prog_1},   {I2C_PROG, i2c_prog_1},         {MDIO_PROG, mdio_prog_1},
    {JTAG_PROG, jtag_prog_1},     {GPIO_PROG, gpio_prog_1},       {KEEPALIVE_PROG, keepalive_prog_1},
    {ADC_PROG, adc_prog_1},       {THERMAL_PROG, thermal_prog_1},
};

void unregisterAll()
{
    for (const Program& p : Programs) {
        rpcb_unset(p.number, 1, nullptr);
    }
}

void onSignal(int)
{
    stopping = true;
}

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: kvboard --name NAME [--devices TEXT] [--control FILE] [--log FILE] [--state FILE]"
                         " [--ready FILE] [--silent] [--slow-tcp]\n");
    std::exit(2);
}

}  // namespace

const Settings& settings()
{
    return theSettings;
}

void parseSettings(int argc, char** argv, Settings& out)
{
    bool devices = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
            }
            return argv[++i];
        };
        if (option == "--name") {
            out.name = value();
        } else if (option == "--devices") {
            out.devices = value();
            devices = true;
        } else if (option == "--control") {
            out.control = value();
        } else if (option == "--log") {
            out.log = value();
        } else if (option == "--state") {
            out.state = value();
        } else if (option == "--ready") {
            out.ready = value();
        } else if (option == "--silent") {
            out.silent = true;
        } else if (option == "--slow-tcp") {
            out.slowTcp = true;
        } else {
            usage();
        }
    }
    if (out.name.empty()) {
        usage();
    }
    if (!devices) {
        // A board's answer begins with its own name; the client lists the ports after it.
        out.devices = out.name + " " + out.name + ":0 " + out.name + ":1";
    }
}

}  // namespace boardsim

int main(int argc, char** argv)
{
    using namespace boardsim;
    parseSettings(argc, argv, theSettings);
    kvsim::model();   // load the chip (and fail now, not at the first call, when its state is broken)
    loadSessions();
    pollControl();

    unregisterAll();
    for (const Program& p : Programs) {
        if (svc_create(p.dispatch, p.number, 1, "udp") == 0 || svc_create(p.dispatch, p.number, 1, "tcp") == 0) {
            std::fprintf(stderr, "kvboard: cannot register program 0x%lx\n", static_cast<unsigned long>(p.number));
            unregisterAll();
            return 1;
        }
    }
    startDiscovery();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (!theSettings.ready.empty()) {
        std::ofstream(theSettings.ready) << "ready\n";
    }
    while (!stopping) {
        std::vector<pollfd> fds(svc_pollfd, svc_pollfd + svc_max_pollfd);
        int ready = poll(fds.data(), fds.size(), 200);
        if (ready > 0) {
            svc_getreq_poll(fds.data(), ready);
        }
    }
    unregisterAll();
    kvsim::release();
    std::_Exit(0);   // the discovery threads block in their sockets
}
