#include "AppFont.h"
#include "CellForm.h"
#include "WindowOptions.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool HasDisplay()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    sorvanel::EnsureStandardStreams();
    // The options are read before Qt sees them, so that --help, --version
    // and a bad value need no display.
    sorvanel::TWindowOptions options;
    try {
        options = sorvanel::ParseWindowOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const sorvanel::TUsageError& e) {
        std::fprintf(stderr, "sorvanel: %s\n", sorvanel::OneLine(e.what()).c_str());
        return sorvanel::ExitBadInput;
    }
    if (options.Help) {
        std::fputs(sorvanel::WindowUsage().c_str(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("sorvanel %s\n%s\n", SORVANEL_VERSION, SORVANEL_LICENCE);
        return 0;
    }
    if (!HasDisplay()) {
        std::fprintf(stderr, "sorvanel: no display to open the window on (DISPLAY is not set); "
                             "./run shows it on a virtual one\n");
        return 1;
    }
    // Standard output may be a pipe whose reader has gone; the window
    // goes on all the same.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication application(argc, argv);
    sorvanel::RegisterWindowFont();

    TForm1 form(options.Settings);
    // With this seed and the same texts, sorvanel-batch repeats the run.
    std::printf("seed: %u\n", form.Seed());
    std::fflush(stdout);
    form.show();
    return application.exec();
}
