// Runs the real sorvanel-sweep executable, alone, in parts through GNU
// parallel, killed and resumed, and beside sorvanel-batch, and looks at what
// it leaves in its folder as a user would.

#include "SweepPlot.h"
#include "ToolProcess.h"

#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace sorvanel;
using namespace sorvanel::tooltest;
namespace fs = std::filesystem;

namespace {

// Opens the file for appending, in binary, and writes the content. The file closes at the end of
// the statement, when the temporary stream is destroyed.
void AppendFile(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << content;
}

// getline splits the text at '\n'. A trailing newline adds no empty line, but a last line without
// a newline still counts: "a\nb" gives two lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Splits at every comma, with no quoting: "a,,b" gives three fields, "a," gives two, and "" gives
// one empty field.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(line.substr(start, comma - start));
    fields.push_back(line.substr(start));
    return fields;
}

// Every file below a folder with its content: what "unchanged" means.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    // Maps each path, relative to folder, to its bytes, or to "<folder>" for anything that is not
    // a regular file. A missing folder gives an empty map.
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] =
            entry.is_regular_file() ? ReadFile(entry.path()) : std::string("<folder>");
    return files;
}

class SweepTool : public TToolProcess {
protected:
    TToolResult Run(const std::string& program, std::vector<std::string> args)
    {
        return RunProgram(program, std::move(args));
    }
    pid_t Start(const std::string& program, std::vector<std::string> args)
    {
        return StartProgram(program, std::move(args));
    }
    TToolResult Sweep(std::vector<std::string> args) { return Run(SORVANEL_SWEEP, std::move(args)); }

    // "run --out FOLDER" and the definition.
    TToolResult RunSweep(const fs::path& folder, std::vector<std::string> definition)
    {
        // Puts "run --out FOLDER" in front, so each definition is written only as the options that
        // follow.
        definition.insert(definition.begin(), {"run", "--out", folder.string()});
        return Sweep(definition);
    }
};

// A small sweep over every kind of list: noise typed two ways, two spheres,
// ageing off and on, two grids, three seeds; 48 runs of at most 60 ticks.
const std::vector<std::string> SmallSweep = {"--noise", "1.50,4", "--sphere", "6,12", "--aging",
                                             "both",    "--grid", "61,75",  "--seeds", "3",
                                             "--seed",  "11",     "--steps", "60", "--death", "30"};

TEST_F(SweepTool, ThreePartsThroughGnuParallelGiveTheSameTablesAsOneProcess)
{
#ifndef SORVANEL_PARALLEL
    // Without a parallel executable found at configure time, the test is skipped rather than
    // failed.
    GTEST_SKIP() << "GNU parallel was not found when the build was configured";
#else
    const TToolResult whole = RunSweep(Dir / "whole", SmallSweep);
    ASSERT_EQ(whole.Status, 0) << whole.Err;
    EXPECT_EQ(whole.Err, "");
    EXPECT_NE(whole.Out.find("runs: 48 of 48"), std::string::npos) << whole.Out;

    // Three processes side by side on one folder, as on a cluster.
    std::vector<std::string> args = {"--will-cite", "-j3", "--halt", "now,fail=1", SORVANEL_SWEEP, "run",
                                     "--out", (Dir / "parts").string()};
    // GNU parallel replaces {} with each value after ":::", so three sweep processes run as parts
    // 1/3, 2/3 and 3/3, one job each. "--halt now,fail=1" stops them all at the first failure.
    args.insert(args.end(), SmallSweep.begin(), SmallSweep.end());
    args.insert(args.end(), {"--jobs", "1", "--quiet", "--shard", "{}/3", ":::", "1", "2", "3"});
    const TToolResult parts = Run(SORVANEL_PARALLEL, args);
    ASSERT_EQ(parts.Status, 0) << parts.Out << parts.Err;
    for (const char* name : {"runs-1-of-3.csv", "runs-2-of-3.csv", "runs-3-of-3.csv"}) {
        ASSERT_TRUE(fs::exists(Dir / "parts" / name)) << name;
        // 16 runs each, and the header.
        EXPECT_EQ(Lines(ReadFile(Dir / "parts" / name)).size(), 17u) << name;
    }
    // A part never reports: the others may still be running.
    EXPECT_FALSE(fs::exists(Dir / "parts" / "runs.csv"));

    const TToolResult report = Sweep({"report", (Dir / "parts").string()});
    ASSERT_EQ(report.Status, 0) << report.Err;
    EXPECT_EQ(report.Err, "");
    const std::string merged = ReadFile(Dir / "parts" / "runs.csv");
    // The report of the three parts must match the single process byte for byte, in runs.csv,
    // summary.csv and sweep.json.
    EXPECT_EQ(merged, ReadFile(Dir / "whole" / "runs.csv"));
    EXPECT_EQ(ReadFile(Dir / "parts" / "summary.csv"), ReadFile(Dir / "whole" / "summary.csv"));
    EXPECT_EQ(ReadFile(Dir / "parts" / "sweep.json"), ReadFile(Dir / "whole" / "sweep.json"));

    // Every run once, in index order, the seconds dropped.
    const std::vector<std::string> lines = Lines(merged);
    ASSERT_EQ(lines.size(), 49u);
    // The header has 22 columns: the part files' seconds column is not in the merged table.
    EXPECT_EQ(lines[0], "index,model,noise,sphere,death,aging,passes,grid,seed,steps,developed,max_radius_px,"
                        "radius_of_gyration,fractal_dimension,fractal_dimension_se,edge_step,"
                        "dimension_growth,dimension_growth_se,dimension_sandbox,dimension_sandbox_se,"
                        "dimension_box,dimension_box_se");
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = Fields(lines[i]);
        ASSERT_EQ(f.size(), 22u) << lines[i];
        EXPECT_EQ(f[0], std::to_string(i - 1));
    }
    // Noise outermost, the seed innermost; the noise as typed.
    EXPECT_EQ(Fields(lines[1])[2], "1.50");
    EXPECT_EQ(Fields(lines[1])[8], "11");
    EXPECT_EQ(Fields(lines[3])[8], "13");
    EXPECT_EQ(Fields(lines[4])[7], "75");
    EXPECT_EQ(Fields(lines[7])[5], "1");
    EXPECT_EQ(Fields(lines[13])[3], "12");
    EXPECT_EQ(Fields(lines[25])[2], "4");
#endif
}

TEST_F(SweepTool, KilledMidwayAndRunAgainGivesTheSameTable)
{
    // Long enough runs, one at a time, that the kill comes in the middle.
    const std::vector<std::string> definition = {"--noise", "2,5", "--sphere", "10,20", "--seeds", "10",
                                                 "--steps", "400", "--no-stop-at-edge"};
    const TToolResult whole = RunSweep(Dir / "whole", definition);
    ASSERT_EQ(whole.Status, 0) << whole.Err;

    std::vector<std::string> args = {"run", "--out", (Dir / "killed").string(), "--jobs", "1"};
    args.insert(args.end(), definition.begin(), definition.end());
    const pid_t pid = Start(SORVANEL_SWEEP, args);
    const fs::path rows = Dir / "killed" / "runs-1-of-1.csv";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Waits until the row file holds the header and at least three rows, or until 120 seconds have
    // passed, then kills the sweep.
    while (std::chrono::steady_clock::now() < deadline &&
           (!fs::exists(rows) || Lines(ReadFile(rows)).size() < 4))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(pid, SIGKILL);
    const TToolResult killed = Finish(pid);
    // A Status of −SIGKILL is what the test takes to mean the sweep died of the signal rather than
    // exiting by itself.
    ASSERT_EQ(killed.Status, -SIGKILL) << "the sweep ended before it was killed";
    // The header is not counted; fewer than 40 rows means the kill came before the last run.
    const size_t rowsBefore = Lines(ReadFile(rows)).size() - 1;
    ASSERT_LT(rowsBefore, 40u);
    EXPECT_FALSE(fs::exists(Dir / "killed" / "runs.csv"));

    // A kill in the middle of a write leaves half a row; it must neither
    // count nor spoil the row appended after it.
    AppendFile(rows, "39,5,20,500,0,101,10,400,9");

    // --quiet stays in args for the resumed run and for the run after it.
    args.push_back("--quiet");
    const TToolResult resumed = Sweep(args);
    ASSERT_EQ(resumed.Status, 0) << resumed.Err;
    // The message says how many runs were done now: 40 minus the rows kept from before the kill.
    // So the half row counted as no row, and the runs that already had rows were not run again.
    EXPECT_NE(resumed.Out.find("40 of 40 runs have a row (" + std::to_string(40 - rowsBefore) + " run now)"),
              std::string::npos)
        << resumed.Out;
    EXPECT_EQ(ReadFile(Dir / "killed" / "runs.csv"), ReadFile(Dir / "whole" / "runs.csv"));
    // Every line of the part file, header included, has 23 fields: the 22 columns plus the
    // seconds. So the half row did not survive beside the rows appended after it.
    for (const std::string& line : Lines(ReadFile(rows))) EXPECT_EQ(Fields(line).size(), 23u) << line;

    // Once complete, running again runs nothing and changes no table.
    const TToolResult again = Sweep(args);
    ASSERT_EQ(again.Status, 0) << again.Err;
    EXPECT_NE(again.Out.find("(0 run now)"), std::string::npos) << again.Out;
    EXPECT_EQ(ReadFile(Dir / "killed" / "runs.csv"), ReadFile(Dir / "whole" / "runs.csv"));
}

TEST_F(SweepTool, KilledWithCheckpointsGoesOnFromThemAndGivesTheSameTable)
{
    // One setting with two seeds makes two runs of 3000 steps. Each run writes checkpoints into
    // the checkpoints folder at the given interval.
    const std::vector<std::string> definition = {"--grid", "auto", "--seeds", "2", "--steps", "3000",
                                                 "--no-stop-at-edge"};
    const TToolResult whole = RunSweep(Dir / "whole", definition);
    ASSERT_EQ(whole.Status, 0) << whole.Err;

    std::vector<std::string> args = {"run", "--out", (Dir / "killed").string(), "--jobs", "1", "--quiet",
                                     "--checkpoint-every", "0.05"};
    args.insert(args.end(), definition.begin(), definition.end());
    const pid_t pid = Start(SORVANEL_SWEEP, args);
    const fs::path checkpoints = Dir / "killed" / "checkpoints";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Under its own name: a kill may leave a temporary one behind.
    const auto any = [&] {
        // The error_code overload makes a folder that does not exist yet give false instead of
        // throwing.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(checkpoints, ec))
            if (entry.path().extension() == ".ckpt" && !entry.path().filename().string().starts_with(".")) return true;
        return false;
    };
    // At once: the first checkpoint comes a twentieth of a second into a
    // run of most of a second.
    while (std::chrono::steady_clock::now() < deadline && !any())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(Finish(pid).Status, -SIGKILL) << "the sweep ended before it was killed";

    // The same arguments, so the sweep resumes in the same folder.
    const TToolResult resumed = Sweep(args);
    ASSERT_EQ(resumed.Status, 0) << resumed.Err;
    // The run in flight goes on from where its checkpoint left it, not from step 0.
    const std::string said = "goes on from its checkpoint at step ";
    const size_t at = resumed.Err.find(said);
    ASSERT_NE(at, std::string::npos) << resumed.Err;
    // atoi reads the digits right after the phrase. A step above 0 and below 3000 shows the run
    // went on from partway through.
    const int step = std::atoi(resumed.Err.c_str() + at + said.size());
    EXPECT_GT(step, 0);
    EXPECT_LT(step, 3000);
    EXPECT_EQ(ReadFile(Dir / "killed" / "runs.csv"), ReadFile(Dir / "whole" / "runs.csv"));
    EXPECT_FALSE(any()) << "a run with a row keeps no checkpoint";
}

TEST_F(SweepTool, InterruptedLeavesWholeRowsAndNoTemporaryFile)
{
    // Each run holds its picture's temporary file from its first tick.
    const std::vector<std::string> args = {"run", "--out", (Dir / "s").string(), "--noise", "2,5", "--seeds", "10",
                                           "--grid", "151", "--steps", "300", "--no-stop-at-edge", "--pictures",
                                           "--jobs", "2"};
    const pid_t pid = Start(SORVANEL_SWEEP, args);
    const fs::path rows = Dir / "s" / "runs-1-of-1.csv";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline && (!fs::exists(rows) || Lines(ReadFile(rows)).size() < 4))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(pid, SIGTERM);
    ASSERT_EQ(Finish(pid).Status, -SIGTERM) << "the sweep ended before it was interrupted";
    // No entry whose name starts with a dot may remain in the folder or its pictures and histories
    // subfolders.
    for (const fs::path& folder : {Dir / "s", Dir / "s" / "pictures", Dir / "s" / "histories"})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    const std::vector<std::string> lines = Lines(ReadFile(rows));
    for (const std::string& line : lines) EXPECT_EQ(Fields(line).size(), 23u) << line;
    // A run's picture is in place before its row is written.
    EXPECT_GE(static_cast<size_t>(std::distance(fs::directory_iterator(Dir / "s" / "pictures"), {})),
              lines.size() - 1);

    // The resumed sweep finishes all 20 runs.
    const TToolResult resumed = Sweep(args);
    EXPECT_EQ(resumed.Status, 0) << resumed.Err;
    // A picture and a tree drawing for each of the 20 runs.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir / "s" / "pictures"), {}), 40);
}

// The sweep's definition paired with the options sorvanel-batch needs to give the same runs. The
// row's own settings and seed are added to the batch options for each row.
struct TBatchCase {
    std::string name;
    std::vector<std::string> sweep; // the definition
    std::vector<std::string> batch; // the same, for sorvanel-batch, without the seed
};

// Lets gtest show the case's name in place of its bytes.
void PrintTo(const TBatchCase& c, std::ostream* os) { *os << c.name; }

class RowIsABatchRun : public SweepTool, public ::testing::WithParamInterface<TBatchCase> {};

// Every row, and the first seed's picture, is what sorvanel-batch gives for
// the same settings and seed.
TEST_P(RowIsABatchRun, FieldForFieldAndPixelForPixel)
{
    const TBatchCase& c = GetParam();
    const TToolResult sweep = RunSweep(Dir / "sweep", c.sweep);
    ASSERT_EQ(sweep.Status, 0) << sweep.Err;
    // The header is taken from the part file, which keeps the seconds as its last column, so
    // indices 0 to 21 name the same columns as in runs.csv.
    const std::vector<std::string> header = Fields(Lines(ReadFile(Dir / "sweep" / "runs-1-of-1.csv"))[0]);
    const std::vector<std::string> rows = Lines(ReadFile(Dir / "sweep" / "runs.csv"));
    // Every case has two values on one axis and two seeds: four runs, plus the header.
    ASSERT_EQ(rows.size(), 5u);
    for (size_t r = 1; r < rows.size(); ++r) {
        const std::vector<std::string> f = Fields(rows[r]);
        std::vector<std::string> args = c.batch;
        // The row's own settings: the noise as typed, ageing 0/1.
        args.insert(args.end(), {"--noise", f[2], "--sphere", f[3], "--death", f[4], "--passes", f[6], "--grid", f[7], "--seed", f[8],
                                 "--json", "--quiet", "--png", (Dir / "batch.png").string(), "--svg",
                                 (Dir / "batch.svg").string()});
        if (f[5] == "1") args.push_back("--aging");
        const TToolResult batch = Run(SORVANEL_BATCH, args);
        ASSERT_EQ(batch.Status, 0) << batch.Err;
        const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(batch.Out)).object();
        ASSERT_FALSE(json.isEmpty()) << batch.Out;
        // Both sides become "=" followed by std::to_string of the number, or empty for null or an
        // empty field. So "2.50" and 2.5 both read "=2.500000", and an empty edge step matches a
        // JSON null.
        const auto number = [&](const char* key) {
            const QJsonValue v = json[key];
            return v.isNull() ? std::string() : std::string("=") + std::to_string(v.toDouble());
        };
        const auto field = [&](size_t i) {
            return f[i].empty() ? std::string() : std::string("=") + std::to_string(std::stod(f[i]));
        };
        EXPECT_EQ(field(2), number("noise"));
        EXPECT_EQ(field(3), number("sphere"));
        EXPECT_EQ(field(4), number("death_age"));
        EXPECT_EQ(f[5] == "1", json["aging"].toBool());
        EXPECT_EQ(field(6), number("passes"));
        if (f[7] == "auto") EXPECT_EQ(json["grid"].toString(), "auto");
        else EXPECT_EQ(field(7), number("grid"));
        EXPECT_EQ(field(8), number("seed"));
        EXPECT_EQ(field(9), number("steps"));
        EXPECT_EQ(field(10), number("developed"));
        EXPECT_EQ(field(11), number("max_radius_px"));
        EXPECT_EQ(field(15), number("edge_step"));
        // The real numbers exactly, not only to six digits.
        for (const auto& [column, key] : std::map<size_t, const char*>{
                 {12, "radius_of_gyration"}, {13, "fractal_dimension"}, {14, "fractal_dimension_se"},
                 {16, "dimension_growth"}, {17, "dimension_growth_se"}, {18, "dimension_sandbox"},
                 {19, "dimension_sandbox_se"}, {20, "dimension_box"}, {21, "dimension_box_se"}}) {
            SCOPED_TRACE(header[column]);
            if (json[key].isNull()) EXPECT_EQ(f[column], "");
            else EXPECT_EQ(std::stod(f[column]), json[key].toDouble());
        }
        // The first seed of a setting keeps its picture, the batch runner's.
        const int64_t index = std::stoll(f[0]);
        const bool pictures = c.sweep.back() == "--pictures";
        if (index % 2 == 0 || pictures) {
            std::string picture, tree;
            for (const auto& entry : fs::directory_iterator(Dir / "sweep" / "pictures")) {
                char prefix[32];
                // The file name starts with "run-", the index padded to six digits, and "_". The
                // .svg file is taken as the tree and any other file as the picture.
                std::snprintf(prefix, sizeof prefix, "run-%06lld_", static_cast<long long>(index));
                if (!entry.path().filename().string().starts_with(prefix)) continue;
                (entry.path().extension() == ".svg" ? tree : picture) = entry.path().string();
            }
            ASSERT_FALSE(picture.empty()) << "no picture of run " << index;
            // With --pictures its tree too, as the batch runner draws it.
            EXPECT_EQ(!tree.empty(), pictures) << tree;
            if (pictures) {
                EXPECT_EQ(ReadFile(tree), ReadFile(Dir / "batch.svg"));
            }
            const QImage mine(QString::fromStdString(picture)), theirs(QString::fromStdString((Dir / "batch.png").string()));
            ASSERT_FALSE(mine.isNull());
            // Both images are converted to RGB32 first, so only the pixels are compared, not how
            // the files store them.
            EXPECT_EQ(mine.convertToFormat(QImage::Format_RGB32), theirs.convertToFormat(QImage::Format_RGB32));
        }
    }
}

// The ageing case starts at seed 4294967294, so with two seeds it also runs seed 4294967295, the
// largest seed the refusal cases accept. Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Settings, RowIsABatchRun,
    ::testing::Values(
        // Stopped at the edge, as a sweep does by default, on a grid small
        // enough that the edge comes within the steps.
        TBatchCase{"stopAtEdge",
                   {"--noise", "2.50", "--sphere", "12,20", "--grid", "61", "--seeds", "2", "--seed", "7", "--steps",
                    "300"},
                   {"--steps", "300", "--stop-at-edge"}},
        // Running on past the edge, with ageing, to the death age; every
        // picture kept.
        TBatchCase{"ageingPastTheEdge",
                   {"--noise", " 3", "--sphere", "$8", "--death", "40,90", "--aging", "on", "--grid", "101",
                    "--seeds", "2", "--seed", "4294967294", "--no-stop-at-edge", "--pictures"},
                   {}},
        // Grids that grow, each run ended by its cell count.
        TBatchCase{"autoUntilCells",
                   {"--grid", "auto", "--sphere", "8,20", "--until-cells", "400", "--seeds", "2", "--seed", "3"},
                   {"--until-cells", "400", "--stop-at-edge"}}),
    [](const auto& info) { return info.param.name; });

// The plot and the sheet, opened and looked at.
TEST_F(SweepTool, PlotAndSheetShowEverySeries)
{
    // 3 noise × 3 sphere × 2 seeds makes 18 runs.
    const TToolResult sweep =
        RunSweep(Dir / "s", {"--noise", "1,3,6", "--sphere", "5,10,15", "--grid", "61", "--seeds", "2", "--steps",
                             "80", "--no-stop-at-edge"});
    ASSERT_EQ(sweep.Status, 0) << sweep.Err;

    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QGuiApplication keeps references to argc and argv, so both must stay alive for as long as
    // the application does. The offscreen platform set just before means no display is needed.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);

    // Three series, one per sphere, over the three noise values.
    const QImage png(QString::fromStdString((Dir / "s" / "dimension.png").string()), "PNG");
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(PlotWidth, PlotHeight));
    // Counts the pixels whose red, green and blue match the colour exactly; alpha is masked off.
    const auto colourPixels = [](const QImage& image, QColor colour) {
        int count = 0;
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x)
                if ((rgb.pixel(x, y) & 0xffffff) == (colour.rgb() & 0xffffff)) ++count;
        return count;
    };
    // Each of the three series colours covers more than 300 pixels, and the colour of a fourth
    // series is absent. So there are exactly three series.
    for (size_t s = 0; s < 3; ++s) EXPECT_GT(colourPixels(png, SeriesColour(s)), 300) << "series " << s;
    EXPECT_EQ(colourPixels(png, SeriesColour(3)), 0) << "a fourth series";

    // The SVG: well-formed XML of the documented size, one path per series
    // in its colour, through each of its three points.
    const std::string svg = ReadFile(Dir / "s" / "dimension.svg");
    QXmlStreamReader xml(QByteArray::fromStdString(svg));
    // A stack of the stroke that applies at each depth. An element without its own stroke inherits
    // its parent's, and the "" at the bottom stands for none. Each path is filed under the stroke
    // that applies to it.
    std::vector<QString> strokes{""};
    std::map<QString, std::vector<QString>> paths; // stroke -> d
    QString viewBox;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString stroke = xml.attributes().value("stroke").toString();
            strokes.push_back(stroke.isEmpty() ? strokes.back() : stroke);
            if (xml.name() == u"svg") viewBox = xml.attributes().value("viewBox").toString();
            if (xml.name() == u"path") paths[strokes.back()].push_back(xml.attributes().value("d").toString());
        } else if (xml.isEndElement()) {
            strokes.pop_back();
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(viewBox, "0 0 1200 800");
    for (size_t s = 0; s < 3; ++s) {
        const QString colour = SeriesColour(s).name();
        ASSERT_EQ(paths[colour].size(), 1u) << colour.toStdString();
        // One M and two L commands in a path's data mark its three points, one per noise value.
        EXPECT_EQ(paths[colour][0].count('L') + paths[colour][0].count('M'), 3) << paths[colour][0].toStdString();
    }
    // Drawn by an SVG renderer it shows the same series.
    QSvgRenderer renderer(QByteArray::fromStdString(svg));
    ASSERT_TRUE(renderer.isValid());
    // Drawn over white, so only the series lines carry their colours.
    QImage drawn(PlotWidth, PlotHeight, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    {
        QPainter painter(&drawn);
        renderer.render(&painter);
    }
    for (size_t s = 0; s < 3; ++s) EXPECT_GT(colourPixels(drawn, SeriesColour(s)), 300) << "series " << s;

    // The sheet: a row per noise, a column per sphere, each with a cluster
    // (black cells) in its box.
    const QImage sheet(QString::fromStdString((Dir / "s" / "clusters.png").string()), "PNG");
    ASSERT_FALSE(sheet.isNull());
    constexpr int side = 240, margin = 12, label = 40, title = 36;
    // With these sizes the sheet is 12 + 3 × 252 = 768 pixels wide and 36 + 12 + 3 × 292 = 924
    // pixels high.
    EXPECT_EQ(sheet.size(), QSize(margin + 3 * (side + margin), title + margin + 3 * (side + label + margin)));
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            int black = 0;
            // The cell in row 1, column 1 starts at x = 12 + 252 = 264 and y = 48 + 292 = 340. The
            // label strip lies below the box, outside the counted square.
            const int x0 = margin + column * (side + margin), y0 = title + margin + row * (side + label + margin);
            for (int y = y0; y < y0 + side; ++y)
                for (int x = x0; x < x0 + side; ++x)
                    if (qGray(sheet.pixel(x, y)) < 40) ++black;
            EXPECT_GT(black, 50) << "row " << row << " column " << column;
        }
}

TEST_F(SweepTool, ReportOfAnUnfinishedSweepSaysWhatIsMissingAndWritesWhatItCan)
{
    // 2 noise × 3 seeds makes 6 runs. Part 2 of 3 holds runs 1 and 4, as the rows checked below
    // show.
    const std::vector<std::string> definition = {"--noise", "1,2", "--grid", "61", "--seeds", "3", "--steps", "30"};
    std::vector<std::string> part = definition;
    part.insert(part.end(), {"--shard", "2/3"});
    ASSERT_EQ(RunSweep(Dir / "s", part).Status, 0);
    const TToolResult report = Sweep({"report", (Dir / "s").string()});
    // Exit 1, not 0 or 2: the report is incomplete but still written, with the two settings that
    // have a row each.
    EXPECT_EQ(report.Status, 1);
    EXPECT_EQ(report.Err, "sorvanel-sweep: 4 of 6 runs have no row yet; the report shows the 2 that have\n");
    EXPECT_NE(report.Out.find("runs: 2 of 6"), std::string::npos);
    const std::vector<std::string> rows = Lines(ReadFile(Dir / "s" / "runs.csv"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Fields(rows[1])[0], "1");
    EXPECT_EQ(Fields(rows[2])[0], "4");
    const std::vector<std::string> summary = Lines(ReadFile(Dir / "s" / "summary.csv"));
    ASSERT_EQ(summary.size(), 3u);
    EXPECT_EQ(Fields(summary[1])[7], "1");
    for (const char* file : {"summary.csv", "dimension.png", "dimension.svg", "clusters.png"})
        EXPECT_TRUE(fs::exists(Dir / "s" / file)) << file;
}

TEST_F(SweepTool, ProgressOnATerminalAndNoneWithQuiet)
{
    const auto onTerminal = [&](std::vector<std::string> args) {
        args.insert(args.begin(), SORVANEL_SWEEP);
        int master = -1;
        // forkpty gives the child a pseudo-terminal for its output, so the sweep sees a terminal.
        // The child exits with 127 if execv fails.
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            ::execv(SORVANEL_SWEEP, Pointers(args).data());
            ::_exit(127);
        }
        std::string seen;
        char buffer[4096];
        // Reads until nothing arrives for 60 seconds or a read returns no data, which happens once
        // the child's side of the terminal closes.
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0) break;
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            seen.append(buffer, static_cast<size_t>(n));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(master);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
        return seen;
    };
    // The display appears after half a second; 20 runs of 3000 steps last
    // well over that even on the fastest step path.
    const std::vector<std::string> definition = {"--noise", "2,5", "--seeds", "10", "--steps", "3000",
                                                 "--no-stop-at-edge", "--jobs", "1"};
    std::vector<std::string> args = {"run", "--out", (Dir / "shown").string()};
    args.insert(args.end(), definition.begin(), definition.end());
    const std::string shown = onTerminal(args);
    EXPECT_NE(shown.find("/20 runs  "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;

    args = {"run", "--out", (Dir / "quiet").string(), "--quiet"};
    args.insert(args.end(), definition.begin(), definition.end());
    const std::string quiet = onTerminal(args);
    EXPECT_EQ(quiet.find("/20 runs  "), std::string::npos) << quiet;
    // The terminal turns each "\n" into "\r\n". So the first '\r' must belong to a "\r\n", or both
    // finds give npos: no carriage return rewrites a progress line.
    EXPECT_EQ(quiet.find('\r'), quiet.find("\r\n")) << quiet;
}

// ---------------------------------------------------------------------------
// Bad input: exit 2, one line naming the fault, and the folder as it was.

struct TBadCase {
    std::string name;
    std::vector<std::string> args; // after "run --out DIR"
    std::string message;           // the whole line after "sorvanel-sweep: "
    bool existing;                 // DIR holds a sweep already (noise 1,2 on grid 61)
};

void PrintTo(const TBadCase& c, std::ostream* os) { *os << c.name; }

class RefusesBadInput : public SweepTool, public ::testing::WithParamInterface<TBadCase> {};

TEST_P(RefusesBadInput, WithExit2OneLineAndNothingChanged)
{
    const TBadCase& c = GetParam();
    const fs::path folder = Dir / "s";
    // The cases marked existing first leave a sweep in the folder: noise 1,2, grid 61, 20 steps.
    if (c.existing) {
        ASSERT_EQ(RunSweep(folder, {"--noise", "1,2", "--grid", "61", "--steps", "20"}).Status, 0);
    }
    // Taken after any existing sweep is made, so the only change the refused command could make
    // would show in the comparison.
    const auto before = Snapshot(Dir);
    std::vector<std::string> args = {"run", "--out", folder.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TToolResult r = Sweep(args);
    EXPECT_EQ(r.Status, 2);
    std::string message = c.message;
    // Every "DIR" in the expected text becomes the folder's real path.
    for (size_t at; (at = message.find("DIR")) != std::string::npos;) message.replace(at, 3, folder.string());
    EXPECT_EQ(r.Err, "sorvanel-sweep: " + message + "\n");
    EXPECT_EQ(r.Out, "");
    auto after = Snapshot(Dir);
    // The entries named stdout and stderr are left out of the comparison on both sides.
    after.erase("stdout");
    after.erase("stderr");
    auto expected = before;
    expected.erase("stdout");
    expected.erase("stderr");
    EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesBadInput,
    ::testing::Values(
        TBadCase{"noiseEntry", {"--noise", "1,x,3"}, "--noise: 'x' is not a valid floating point value", false},
        // A control character is shown escaped, so the message stays one line.
        TBadCase{"noiseNewline", {"--noise", "1,a\nb"}, "--noise: 'a\\nb' is not a valid floating point value",
                 false},
        TBadCase{"noiseEmptyEntry", {"--noise", "1,,3"}, "--noise: '' is not a valid floating point value", false},
        TBadCase{"sphereEntry", {"--sphere", "10,2.5"}, "--sphere: '2.5' is not a valid integer value", false},
        TBadCase{"deathWithoutSteps",
                 {"--death", "500,0"},
                 "--death: a death age of 0 never pauses the run, so there is no default step count: give --steps",
                 false},
        // One setting whose run would never end is enough to refuse the sweep.
        TBadCase{"untilCellsPastAgeing",
                 {"--aging", "both", "--death", "10,500", "--grid", "auto", "--until-cells", "300"},
                 "--until-cells: at most 12 cells of this run live at once, so 300 is never reached",
                 false},
        TBadCase{"untilRadiusPastTheCorner",
                 {"--grid", "auto,101", "--until-radius", "500", "--no-stop-at-edge"},
                 "--until-radius: on a grid of 101 x 101 no cell lies farther than 70 cells from the seed, so 500 "
                 "is never reached",
                 false},
        TBadCase{"sameValueTwice", {"--noise", "2,2.0"}, "--noise: '2.0' is the same value as '2'", false},
        TBadCase{"gridTooSmall", {"--grid", "61,50"}, "--grid: '50' is not a grid size from 51 to 46340 or auto", false},
        TBadCase{"aging", {"--aging", "yes"}, "--aging: 'yes' is not off, on or both", false},
        TBadCase{"shardZero", {"--shard", "0/3"}, "--shard: '0/3' is not a part I/N with 1 <= I <= N <= 1000000",
                 false},
        TBadCase{"shardBeyond", {"--shard", "3/2"}, "--shard: '3/2' is not a part I/N with 1 <= I <= N <= 1000000",
                 false},
        TBadCase{"shardNoSlash", {"--shard", "2"}, "--shard: '2' is not a part I/N with 1 <= I <= N <= 1000000",
                 false},
        TBadCase{"seedsPastTheLast",
                 {"--seed", "4294967295", "--seeds", "2"},
                 "--seed 4294967295 with --seeds 2 goes past the largest seed 4294967295",
                 false},
        TBadCase{"jobsZero", {"--jobs", "0"}, "--jobs: '0' is not a job count from 1 to 1024", false},
        TBadCase{"unknownOption", {"--nois", "1"}, "unknown option '--nois' (--help lists the options)", false},
        TBadCase{"dimensionMethod", {"--dimension", "radius"},
                 "--dimension: 'radius' is not growth, sandbox, box or mass-radius", false},
        TBadCase{"otherNoise",
                 {"--noise", "1,3", "--grid", "61", "--steps", "20"},
                 "--out: 'DIR' holds another sweep: --noise is 1,2 there and 1,3 here (a new sweep needs a new folder)",
                 true},
        TBadCase{"otherSteps",
                 {"--noise", "1,2", "--grid", "61"},
                 "--out: 'DIR' holds another sweep: --steps is 20 there and the death age here (a new sweep needs a "
                 "new folder)",
                 true},
        TBadCase{"otherEdge",
                 {"--noise", "1,2", "--grid", "61", "--steps", "20", "--no-stop-at-edge"},
                 "--out: 'DIR' holds another sweep: --no-stop-at-edge is not given there and given here (a new "
                 "sweep needs a new folder)",
                 true},
        // Bad input on a resumed folder is refused before the folder is
        // looked at, too.
        TBadCase{"resumedWithBadShard",
                 {"--noise", "1,2", "--grid", "61", "--steps", "20", "--shard", "4/3"},
                 "--shard: '4/3' is not a part I/N with 1 <= I <= N <= 1000000",
                 true}),
    [](const auto& info) { return info.param.name; });

TEST_F(SweepTool, RefusesAFolderItCannotWrite)
{
    const fs::path file = Dir / "file";
    std::ofstream(file) << "not a folder";
    const auto before = Snapshot(Dir);
    struct TCase {
        fs::path folder;
        std::string message;
    };
    std::vector<TCase> cases = {
        {file, "--out: '" + file.string() + "' is not a folder"},
        {file / "sub", "--out: cannot make the folder '" + (file / "sub").string() + "': Not a directory"},
        // A read-only file system, even for root.
        {"/proc/sorvanel-sweep-test", "--out: cannot make the folder '/proc/sorvanel-sweep-test': "},
    };
    // Owner read and execute without write make the folder unwritable. Root's permission checks
    // would let it write anyway, so these cases run only for other users.
    if (::geteuid() != 0) {
        fs::create_directory(Dir / "locked");
        fs::permissions(Dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({Dir / "locked", "--out: cannot write in '" + (Dir / "locked").string() +
                                             "': Permission denied"});
        cases.push_back({Dir / "locked" / "sub", "--out: cannot make the folder '" +
                                                     (Dir / "locked" / "sub").string() + "': Permission denied"});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.folder.string());
        const TToolResult r = Sweep({"run", "--out", c.folder.string(), "--grid", "61", "--steps", "5"});
        EXPECT_EQ(r.Status, 2);
        // Only the start of the message is checked, and for /proc only up to the colon, since the
        // system's reason after it may vary. Exactly one newline means exactly one line.
        EXPECT_TRUE(r.Err.starts_with("sorvanel-sweep: " + c.message)) << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    }
    // Write permission is given back so the folder can be changed and removed afterwards.
    if (fs::exists(Dir / "locked")) fs::permissions(Dir / "locked", fs::perms::owner_all);
    auto after = Snapshot(Dir);
    // "locked" is erased from the later snapshot because it was made after the first one.
    for (const char* name : {"stdout", "stderr", "locked"}) after.erase(name);
    auto expected = before;
    for (const char* name : {"stdout", "stderr"}) expected.erase(name);
    EXPECT_EQ(after, expected);
    EXPECT_FALSE(fs::exists("/proc/sorvanel-sweep-test"));
}

// The estimates per method: in the rows, in the summary's means, in the
// plot the report is asked for, and the local slope against size.
TEST_F(SweepTool, EveryEstimateReachesTheTablesAndThePlots)
{
    // Two noise settings with three seeds each: six runs, and a summary of a header and two rows.
    const TToolResult sweep = RunSweep(Dir / "s", {"--noise", "2,1e10", "--grid", "151", "--seeds", "3", "--steps",
                                                   "1500", "--dimension", "sandbox"});
    ASSERT_EQ(sweep.Status, 0) << sweep.Err;
    for (const char* file : {"dimension_vs_size.png", "dimension_vs_size.svg"})
        EXPECT_NE(sweep.Out.find(std::string("wrote ") + (Dir / "s" / file).string()), std::string::npos) << file;

    // summary.csv: each method's mean and deviation over the three seeds,
    // from the rows of runs.csv.
    const std::vector<std::string> runs = Lines(ReadFile(Dir / "s" / "runs.csv"));
    const std::vector<std::string> summary = Lines(ReadFile(Dir / "s" / "summary.csv"));
    ASSERT_EQ(summary.size(), 3u);
    const std::vector<std::string> columns = Fields(summary[0]);
    const std::vector<std::string> runColumns = Fields(runs[0]);
    const auto column = [](const std::vector<std::string>& names, const std::string& name) {
        const auto at = std::find(names.begin(), names.end(), name);
        EXPECT_NE(at, names.end()) << name;
        return static_cast<size_t>(at - names.begin());
    };
    for (const char* method : {"dimension_growth", "dimension_sandbox", "dimension_box"}) {
        for (size_t setting = 0; setting < 2; ++setting) {
            std::vector<double> values;
            for (size_t r = 1 + 3 * setting; r < 4 + 3 * setting; ++r) {
                const std::string text = Fields(runs[r])[column(runColumns, method)];
                if (!text.empty()) values.push_back(std::stod(text));
            }
            const std::vector<std::string> row = Fields(summary[1 + setting]);
            const std::string mean = row[column(columns, std::string(method) + "_mean")];
            const std::string sd = row[column(columns, std::string(method) + "_sd")];
            // When no run of a setting has the figure, its mean is empty as well.
            if (values.empty()) {
                EXPECT_EQ(mean, "") << method;
                continue;
            }
            double sum = 0;
            for (double v : values) sum += v;
            EXPECT_NEAR(std::stod(mean), sum / values.size(), 1e-12) << method;
            if (values.size() > 1) {
                EXPECT_FALSE(sd.empty()) << method;
            }
        }
    }
    // The Eden runs are compact by the growth and the sandbox figures.
    const std::vector<std::string> eden = Fields(summary[2]);
    EXPECT_NEAR(std::stod(eden[column(columns, "dimension_growth_mean")]), 2, 0.2);
    EXPECT_NEAR(std::stod(eden[column(columns, "dimension_sandbox_mean")]), 2, 0.05);

    // Each run's history, on the log-spaced grid, to its last step.
    const auto histories = Lines(ReadFile(Dir / "s" / "histories" /
                                          "run-000004_noise-1e10_sphere-20_death-500_aging-0_passes-2_grid-151_seed-2.csv"));
    ASSERT_GT(histories.size(), 150u);
    EXPECT_EQ(histories[0], "developed,step,max_radius_px,radius_of_gyration");
    EXPECT_EQ(Fields(histories.back())[1], "1500");

    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    const QImage size(QString::fromStdString((Dir / "s" / "dimension_vs_size.png").string()), "PNG");
    ASSERT_FALSE(size.isNull());
    EXPECT_EQ(size.size(), QSize(PlotWidth, PlotHeight));
    const auto colourPixels = [](const QImage& image, QColor colour) {
        int count = 0;
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x)
                if ((rgb.pixel(x, y) & 0xffffff) == (colour.rgb() & 0xffffff)) ++count;
        return count;
    };
    // Both settings appear as series in the plot against size.
    for (size_t s = 0; s < 2; ++s) EXPECT_GT(colourPixels(size, SeriesColour(s)), 300) << "series " << s;
    const std::string sizeSvg = ReadFile(Dir / "s" / "dimension_vs_size.svg");
    // The plot against size is titled by the growth-history method, although the sweep was asked
    // for sandbox.
    EXPECT_NE(sizeSvg.find("Growth-history dimension against size"), std::string::npos);

    // The method asked for names the plot; the report can ask for another.
    EXPECT_NE(ReadFile(Dir / "s" / "dimension.svg").find("Sandbox dimension against noise"), std::string::npos);
    // A report run with another method redraws dimension.svg under that method's title. An unknown
    // method exits with 2.
    const TToolResult report = Sweep({"report", (Dir / "s").string(), "--dimension", "mass-radius"});
    ASSERT_EQ(report.Status, 0) << report.Err;
    EXPECT_NE(ReadFile(Dir / "s" / "dimension.svg").find("Mass-radius dimension against noise"), std::string::npos);
    const TToolResult bad = Sweep({"report", (Dir / "s").string(), "--dimension", "boxes"});
    EXPECT_EQ(bad.Status, 2);
    EXPECT_EQ(bad.Err, "sorvanel-sweep: --dimension: 'boxes' is not growth, sandbox, box or mass-radius\n");
}

TEST_F(SweepTool, ReportOfAFolderWithoutASweep)
{
    fs::create_directory(Dir / "empty");
    const TToolResult r = Sweep({"report", (Dir / "empty").string()});
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "sorvanel-sweep: '" + (Dir / "empty").string() + "' is not a sweep folder: it has no sweep.json\n");
    // The refused report writes nothing into the folder.
    EXPECT_TRUE(fs::is_empty(Dir / "empty"));
}

} // namespace
