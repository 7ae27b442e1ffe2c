#pragma once
// A real program of the project run from a test: its exit status and what
// it printed, each test in a fresh folder of its own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace sorvanel::tooltest {

namespace fs = std::filesystem;

struct TToolResult {
    int Status = -1; // exit status, or -signal
    std::string Out;
    std::string Err;
};

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// argv or envp for exec: the strings' own storage, then a null.
inline std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// This process's environment with some variables set or replaced.
inline std::vector<std::string> Environment(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!extra.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
    return env;
}

class TToolProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "sorvanel-tool-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }

    // Starts the program with stdout and stderr going to files in Dir.
    pid_t StartProgram(const std::string& program, std::vector<std::string> args,
                       const std::map<std::string, std::string>& env = {})
    {
        args.insert(args.begin(), program);
        std::vector<std::string> envStrings = Environment(env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (Dir / "stdout").string(), err = (Dir / "stderr").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, Pointers(args).data(),
                                   Pointers(envStrings).data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0) << program;
        return pid;
    }

    TToolResult Finish(pid_t pid)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        TToolResult r;
        r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        r.Out = ReadFile(Dir / "stdout");
        r.Err = ReadFile(Dir / "stderr");
        return r;
    }

    TToolResult RunProgram(const std::string& program, std::vector<std::string> args,
                           const std::map<std::string, std::string>& env = {})
    {
        return Finish(StartProgram(program, std::move(args), env));
    }

    fs::path Dir;
};

} // namespace sorvanel::tooltest
