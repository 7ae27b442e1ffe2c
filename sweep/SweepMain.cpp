// sorvanel-sweep: parameter sweeps of the growth model, one batch run per
// setting and seed, with their tables, plot and contact sheet.

#include "AtomicFile.h"
#include "SweepOptions.h"
#include "SweepPlot.h"
#include "SweepRunner.h"
#include "ToolMessage.h"

#include <QApplication>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

using namespace sorvanel;

int main(int argc, char** argv)
{
    EnsureStandardStreams();
    SetProgramName("sorvanel-sweep");
    TAtomicFile::InstallSignalCleanup();
    // Out of memory anywhere is the end of every run, before anything unwinds.
    std::set_new_handler([] { ExitOutOfMemory(); });
    try {
        const TSweepOptions options = ParseSweepOptions(std::vector<std::string>(argv + 1, argv + argc));
        switch (options.Command) {
        case TSweepCommand::Help: std::fputs(SweepUsage().c_str(), stdout); return 0;
        case TSweepCommand::Version: std::printf("sorvanel-sweep %s\n%s\n", SORVANEL_VERSION, SORVANEL_LICENCE); return 0;
        case TSweepCommand::Run: {
            const auto application = OffscreenApplication();
            return RunSweep(options);
        }
        case TSweepCommand::Report: {
            const auto application = OffscreenApplication();
            return ReportSweep(options.Folder, options.Dimension);
        }
        }
    } catch (const TUsageError& e) {
        PrintError(e.what());
        return ExitSweepBadInput;
    } catch (const std::bad_alloc&) {
        ExitOutOfMemory();
    } catch (const std::exception& e) {
        PrintError(e.what());
        return ExitSweepFailed;
    }
    return ExitSweepFailed;
}
