// tests/cli_util.h: what the end-to-end tests of brevan-render share: shell quoting, a
// temporary directory of the test's own, and one run of the built program with its outputs
// captured. Header only, for the test binary (BREVAN_RENDER names the program).
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// s in single quotes for /bin/sh, any quote in it escaped.
inline std::string cliQuote(const std::string &s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The whole file's bytes; empty when it cannot be read.
inline std::string cliReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A fresh directory /tmp/PREFIX-XXXXXX for one test, removed with its contents afterwards
// (the prefix tells which tests left one behind after a crash).
struct CliTempDir {
    std::string path;
    explicit CliTempDir(const std::string &prefix) {
        std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
        // Without it every path below would name a file at the root: stop the tests here.
        if (!mkdtemp(&tmpl[0])) {
            std::perror(tmpl.c_str());
            std::abort();
        }
        path = tmpl;
    }
    ~CliTempDir() { std::system(("rm -rf " + cliQuote(path)).c_str()); }
    CliTempDir(const CliTempDir &) = delete;
    CliTempDir &operator=(const CliTempDir &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
    // Names in the directory, sorted.
    std::vector<std::string> list() const {
        std::vector<std::string> names;
        FILE *p = popen(("ls -A " + cliQuote(path)).c_str(), "r");
        char line[512];
        while (p && std::fgets(line, sizeof line, p)) {
            std::string s = line;
            if (!s.empty() && s.back() == '\n')
                s.pop_back();
            names.push_back(s);
        }
        if (p)
            pclose(p);
        return names;
    }
};

struct CliRunResult {
    int status; // exit status, or -1 when the program did not exit normally
    std::string out, err;
};

// A scene file's text with the size on its CAMERA lines replaced by width x height.
inline std::string cliWithCameraSize(const std::string &text, int width, int height) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("CAMERA ", 0) == 0) {
            std::istringstream fields(line);
            std::vector<std::string> f;
            std::string w;
            while (fields >> w)
                f.push_back(w);
            f[f.size() - 2] = std::to_string(width);
            f[f.size() - 1] = std::to_string(height);
            line.clear();
            for (const std::string &x : f)
                line += (line.empty() ? "" : " ") + x;
        }
        out += line + "\n";
    }
    return out;
}

// Runs brevan-render with the arguments and no input, in folder cwd when given; stdout and
// stderr are captured in files of a directory named by prefix (so neither is a terminal).
// With a ceiling (seconds) the run is ended there, with status 124 (a run that waited on a pipe).
inline CliRunResult cliRunRender(const std::vector<std::string> &args, const std::string &prefix,
                                 const std::string &cwd = "", int ceiling = 0) {
    CliTempDir io(prefix);
    std::string cmd = cwd.empty() ? "" : "cd " + cliQuote(cwd) + " && ";
    if (ceiling > 0)
        cmd += "timeout -k 5 " + std::to_string(ceiling) + " ";
    cmd += cliQuote(BREVAN_RENDER);
    for (const std::string &a : args)
        cmd += " " + cliQuote(a);
    cmd += " >" + cliQuote(io / "out") + " 2>" + cliQuote(io / "err") + " </dev/null";
    int raw = std::system(cmd.c_str());
    CliRunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = cliReadFile(io / "out");
    r.err = cliReadFile(io / "err");
    return r;
}

// brevan-render started in the background with the arguments, stdout and stderr into the
// files run.out and run.err of dir; its process id, or -1.
inline pid_t cliStartRender(const CliTempDir &dir, const std::vector<std::string> &args) {
    pid_t pid = fork();
    if (pid == 0) {
        int out = open((dir / "run.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open((dir / "run.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv{(char *)BREVAN_RENDER};
        for (const std::string &a : args)
            argv.push_back((char *)a.c_str());
        argv.push_back(nullptr);
        execv(BREVAN_RENDER, argv.data());
        _exit(127);
    }
    return pid;
}
