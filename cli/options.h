// cli/options.h: brevan-render's command line: the table of its options (each one's names,
// its value and one line saying what it does), the parser that reads the arguments by that
// table, and the help made from it. An option is added in one place: a row of CLI_OPTIONS.
#pragma once

#include <cstdio>
#include <vector>

// What the command line asks for.
struct CliOptions {
    const char *scene = nullptr;
    const char *output = nullptr;
    int format = 0; // --format: CLI_FORMAT_PNG or CLI_FORMAT_TGA; 0 by the output's name
    int distributed = 0;
    int gi = 0;
    int threads = 0; // 0: one per core
    int quiet = 0;
    int brute = 0; // the straight scan over all objects instead of the hierarchy
    int info = 0;
    int shardIndex = 0, shardCount = 0; // --shard K/N (count 0: the whole picture)
    const char *checkpoint = nullptr;
    double checkpointEvery = 10.0;
    const char *places = nullptr;   // --places FILE
    int walk = 0;                   // --walk
    int estimate = 0, draft = 0;    // --estimate, --draft
    int merge = 0, check = 0;       // --merge [--check]
    std::vector<const char *> more; // the part files of --merge, after the first
    const char *flight = nullptr;   // --flight FILE
    double fps = 0.0;               // --fps F (0: not given)
    int first = -1, last = -1;      // --frames A-B
    const char *video = nullptr;    // --video FILM
    const char *encode = nullptr;   // --encode PATTERN
    double turntable = 0.0;         // --turntable SECONDS (0: not asked)
    int turntableKeys = 25;         // --turntable-keys N
};

// What an option's handler made of it: taken, its value refused, or answered (--help,
// --version: the program ends there with status 0, the arguments after it unread).
enum CliOptionResult { CLI_OPTION_TAKEN, CLI_OPTION_REFUSED, CLI_OPTION_ANSWERED };

// One option. An option with a value takes it from the next argument, or after '=' in the
// same one (--threads=4); one without a value takes neither. What it does is one of: set a
// flag to 1 (flag; no value), keep its value (text), or call apply with the value (null for
// an option without one).
struct CliOptionSpec {
    const char *name;  // the long name: "--gi"
    const char *alias; // a short name ("-o"), or null
    const char *value; // the value's name in the help ("N"), or null when it takes none
    const char *help;  // what it does, one line
    int CliOptions::*flag;
    const char *CliOptions::*text;
    CliOptionResult (*apply)(CliOptions *opt, const char *value);
};

// The options in the order the help lists them, and their number.
extern const CliOptionSpec CLI_OPTIONS[];
extern const int CLI_OPTION_COUNT;

// Reads the arguments into opt. Returns 0 when they make a command to run; otherwise the
// exit status: 2 for bad usage, with one line naming the fault and then the usage on stderr,
// or 0 with *done set when --help or --version answered on stdout. "--" ends the options.
int cliParseOptions(int argc, char **argv, CliOptions *opt, bool *done);

// The help on out: the usage, what brevan-render does, then one line per option of the table
// ("  -o, --output SAIDA   what it does").
void cliPrintHelp(FILE *out);
